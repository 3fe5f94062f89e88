#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Which redirects a request follows, and how. Only between URLs of the same scheme (http to http,
// https to https: a redirect never turns a secure request into a plain one, nor leaves the web
// for file:, ftp: or data:), at most maxHops in a row.
namespace HttpRedirect {

constexpr int maxHops = 10;

struct Step
{
    enum Kind {
        Answer, // not a redirect (or one without a Location): the reply is the answer
        Follow, // send the next request to target
        Refuse, // a redirect that is not followed; problem says why
    };
    Kind kind = Answer;
    QUrl target;
    // The next request's method, and whether it carries the body again: 303 turns any method
    // but HEAD into GET, 301 and 302 turn POST into GET (as every browser does); 307 and 308
    // keep both.
    QByteArray method;
    bool keepBody = false;
    // Whether the target has the same scheme, host and port: credentials (Authorization,
    // Cookie) only go along to the same origin.
    bool sameOrigin = true;
    QString problem;
};

bool isRedirect(int status);

// The step after a reply with this status and Location field to a request for current made with
// method, when hopsTaken redirects have been followed already.
Step next(const QUrl &current, const QByteArray &method, int status, const QByteArray &location,
          int hopsTaken);

} // namespace HttpRedirect
