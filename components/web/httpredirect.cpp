#include "httpredirect.h"

#include "httpfailure.h"

namespace {

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443
                                                                                           : 80);
}

} // namespace

namespace HttpRedirect {

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Step next(const QUrl &current, const QByteArray &method, int status, const QByteArray &location,
          int hopsTaken)
{
    Step step;
    if (!isRedirect(status) || location.trimmed().isEmpty())
        return step;

    step.kind = Step::Refuse;
    // Servers put raw UTF-8 into Location as often as percent-encoding; the tolerant parser takes
    // both.
    const QUrl relative(QString::fromUtf8(location.trimmed()), QUrl::TolerantMode);
    step.target = current.resolved(relative);
    if (!relative.isValid() || !step.target.isValid()) {
        step.problem = QStringLiteral("redirect refused: the location \"%1\" is no URL")
                           .arg(QString::fromUtf8(location.left(200)));
        return step;
    }
    if (step.target.scheme().compare(current.scheme(), Qt::CaseInsensitive) != 0) {
        step.problem = QStringLiteral("redirect refused: %1 leads to another scheme (%2)")
                           .arg(HttpFailure::shownUrl(current), HttpFailure::shownUrl(step.target));
        return step;
    }
    if (step.target.host().isEmpty()) {
        step.problem = QStringLiteral("redirect refused: %1 names no host")
                           .arg(HttpFailure::shownUrl(step.target));
        return step;
    }
    if (hopsTaken >= maxHops) {
        step.problem = QStringLiteral("redirect refused: more than %1 redirects (the next was %2)")
                           .arg(maxHops)
                           .arg(HttpFailure::shownUrl(step.target));
        return step;
    }

    step.kind = Step::Follow;
    step.method = method;
    if ((status == 303 && method != "HEAD")
        || ((status == 301 || status == 302) && method == "POST"))
        step.method = "GET";
    step.keepBody = step.method == method;
    step.sameOrigin = step.target.host().compare(current.host(), Qt::CaseInsensitive) == 0
        && effectivePort(step.target) == effectivePort(current);
    return step;
}

} // namespace HttpRedirect
