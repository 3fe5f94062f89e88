#pragma once

#include <QByteArray>
#include <QString>

// The files a person names in a setup or a value — the setup itself, a password or CA file, a
// sound — are taken only when they are regular files. Anything else never gives a file's content:
// a FIFO holds its reader until some writer comes, a character device such as /dev/zero gives
// bytes for ever, a socket or a folder has none. The checks look at the path (symbolic links
// followed) and open nothing that is not a regular file.
//
// The reasons are worded to follow a path and a colon ("could not read a.json: not a regular file
// (a FIFO)"), or "is" after a path ("\"x.wav\" is not a regular file (a FIFO)").
class RegularFile
{
public:
    // Why path is no regular file of at most maxBytes (any size when maxBytes is negative);
    // empty when it is one. The reasons: the system's text when the path cannot be looked at
    // ("No such file or directory"), "not a regular file (a FIFO)" (or a folder, a character
    // device, a block device, a socket), "too large (5.1 MiB, at most 4 MiB)".
    static QString problem(const QString &path, qint64 maxBytes = -1);

    // "not a regular file (a FIFO)" (or a folder, ...) when path names something other than a
    // regular file; empty for a regular file, and for a path that names nothing or cannot be
    // looked at, which the caller's own checks report in their words.
    static QString notRegular(const QString &path);

    // The whole file when path is a regular file of at most maxBytes; otherwise false and why, in
    // the words of problem() or the system's text of a failed open or read.
    static bool read(const QString &path, qint64 maxBytes, QByteArray *content, QString *why);

    // A size as people read it, rounded up: "300 bytes", "64 KiB", "16.1 MiB".
    static QString sizeText(qint64 bytes);
};
