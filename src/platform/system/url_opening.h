#pragma once

#include <QUrl>
#include <functional>

namespace sys {

// Hands addresses to the desktop: web pages to the system browser, "mailto:" addresses to the mail
// program. Other schemes (the phone's app schemes) have no handler here and are refused.
class URLOpening
{
public:
    // Whether an address of this kind can be handed over: http, https and mailto.
    static bool canOpenURL(const QUrl &url);
    // Hands the address over; false when it cannot be opened or the desktop refused it. What the
    // program that takes it does afterwards (a mail sent or not) is not known here.
    static bool openURL(const QUrl &url);
    // The same, telling `done` later, on the main thread, whether a program took the address: the
    // desktop's opener answers that only once it has tried (it fails when no browser or mail program is
    // set up). An opener still busy after a while has started a program that holds the address.
    static void openURL(const QUrl &url, std::function<void(bool taken)> done);
};

} // namespace sys
