#pragma once

#include "platform/net/http_client.h"

namespace lumaret::test {

// Shortens the shared HTTP client's waits for one test (how long a first answer may take before it is
// late, and how long a silent connection is waited for) and puts them back when it goes.
class ShortWaits
{
public:
    ShortWaits(int lateAnswerMs, int timeoutMs)
        : m_lateAnswerMs(net::HttpClient::shared()->lateAnswerMs()),
          m_timeoutMs(net::HttpClient::shared()->defaultTimeoutMs())
    {
        net::HttpClient::shared()->setLateAnswerMs(lateAnswerMs);
        net::HttpClient::shared()->setDefaultTimeoutMs(timeoutMs);
    }
    ~ShortWaits()
    {
        net::HttpClient::shared()->setLateAnswerMs(m_lateAnswerMs);
        net::HttpClient::shared()->setDefaultTimeoutMs(m_timeoutMs);
    }
    ShortWaits(const ShortWaits &) = delete;
    ShortWaits &operator=(const ShortWaits &) = delete;

private:
    int m_lateAnswerMs;
    int m_timeoutMs;
};

} // namespace lumaret::test
