#pragma once

#include "platform/image/image_loader.h"
#include "platform/net/http_client.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class KVR4ChanAPI;
class KVRRecaptchaManager;

// Receives the no-script captcha's image, token and errors, on the main thread.
class KVRRecaptchaManagerDelegate
{
public:
    virtual ~KVRRecaptchaManagerDelegate() = default;
    // `message` is localised; `errorType` as KVRRecaptchaManager::ErrorType.
    virtual void recaptchaManagerDidFailWithErrorMessageErrorType(KVRRecaptchaManager *manager, const QString &message,
                                                                  qint32 errorType) = 0;
    virtual void recaptchaManagerDidSucceedWithResponse(KVRRecaptchaManager *manager, const QString &token) = 0;
    virtual void recaptchaManagerDidFinishLoadingWithImageURLRequest(KVRRecaptchaManager *manager,
                                                                     const image::ImageRequest &request) = 0;
};

// The captcha without a web view, through the provider's no-script page: fetches the page, finds the
// challenge image and the challenge value, hands the image's request to the delegate, posts the user's
// typed answer with the challenge and reads the verification token out of the answer page.
//
// The delegate is held weakly (it usually owns the manager); a delegate that is gone, or an object that
// is not a KVRRecaptchaManagerDelegate, gets nothing and the manager logs so. A manager destroyed with
// requests in flight drops their answers.
class KVRRecaptchaManager : public QObject
{
    Q_OBJECT

public:
    enum ErrorType : qint32 {
        RequestFailed = -1,
        IncorrectAnswer = 0,
        NoImage = 1,
        NoChallenge = 2,
        NoVerificationToken = 3,
        ChallengeRequestFailed = 4,   // the challenge page could not be fetched
        ImageRefused = 5,             // the page's picture is not one of the provider's web addresses
    };

    explicit KVRRecaptchaManager(QObject *parent = nullptr);
    ~KVRRecaptchaManager() override;

    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    QString cachedChallenge() const { return m_cachedChallenge; }

    // Fetches a new challenge; the delegate gets the image request. A failed fetch reports
    // RequestFailed, so that whoever shows a spinner can end it.
    void loadRecaptcha();
    // Posts the typed answer with the challenge held now; the delegate gets the token or an error.
    void getCaptchaHashWithResponse(const QString &response);

    static QString stringForError(qint32 errorType);

    static QString xpathForCaptchaImage() { return QStringLiteral("/html/body/div/div[3]/div[1]/form/div[3]/img"); }
    static int capthcaImageElementIndex() { return 0; }
    static QString xpathForCaptchaChallenge() { return QStringLiteral("/html/body/div/div[3]/div[1]/form/input"); }
    static int challengeElementIndex() { return 0; }
    static QString xpathForVerificationToken() { return QStringLiteral("/html/body/div/div[3]/div[2]/textarea/text()"); }
    static int verificationTokenIndex() { return 0; }

    // What the manager sends: the challenge page's headers and the answer's user agent.
    static QList<net::RawHeader> challengeRequestHeaders();
    static QByteArray answerUserAgent() { return "Android"; }
    // The largest challenge picture accepted; a real one is a few tens of kilobytes.
    static constexpr qint64 kMaxImageBytes = 1024 * 1024;

private:
    // An http(s) address on the captcha provider's host: configured, or the one that served `pageURL`.
    bool isProviderAddress(const QUrl &address, const QUrl &pageURL) const;
    void succeededWithResponse(const QString &token);
    void failedWithErrorType(qint32 errorType);
    void finishedLoadingWithURLRequest(const image::ImageRequest &request);
    void printImagesError();
    void printChallengesError();
    void printVerificationTokenError();
    void challengePageArrived(const QUrl &pageURL, const QByteArray &page, quint64 generation);
    void answerPageArrived(const QByteArray &page);
    KVRRecaptchaManagerDelegate *liveDelegate() const;

    std::unique_ptr<KVR4ChanAPI> m_api;
    QString m_cachedChallenge;
    QPointer<QObject> m_delegate;
    net::HttpHandle m_challengeRequest;
    net::HttpHandle m_answerRequest;
    quint64 m_challengeGeneration = 0;
};
