#pragma once

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

// Paths that name no regular file, in a private folder: a FIFO, a listening Unix socket, a folder,
// and the character device /dev/zero. Code that opens the FIFO would wait for a writer for good;
// here a thread waits on its writing end instead, so that such a reader gets an empty file at once
// and the test sees that the FIFO was opened rather than hanging.
class NonRegularFiles
{
public:
    NonRegularFiles() = default;
    ~NonRegularFiles();
    NonRegularFiles(const NonRegularFiles &) = delete;
    NonRegularFiles &operator=(const NonRegularFiles &) = delete;

    // Makes the files; false (with a warning) when one cannot be made.
    bool make();

    QString fifo() const { return m_dir.filePath(QStringLiteral("fifo")); }
    QString socket() const { return m_dir.filePath(QStringLiteral("socket")); }
    QString folder() const { return m_dir.filePath(QStringLiteral("folder")); }
    static QString zero() { return QStringLiteral("/dev/zero"); }
    // The path of a kind by its name in test tables: "fifo", "socket", "folder", "zero".
    QString path(const QString &kind) const;

    // How often the FIFO was opened for reading since make().
    int fifoOpens() const { return m_fifoOpens; }

private:
    QTemporaryDir m_dir;
    int m_socketFd = -1;
    std::thread m_writer;
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_fifoOpens { 0 };
};
