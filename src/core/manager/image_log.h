#pragma once
// The log of failed picture downloads (image_download.log in the settings
// folder's logs folder). A seller whose listing went out with fewer pictures
// than expected can send it in. It rotates by size: a new file after
// 1,000,000 bytes, with the two older ones kept as ".1" and ".2". Every
// thread may write to it at once.

#include <QString>
#include <mutex>

namespace qv::manager {

class ImageLog {
public:
    static constexpr qint64 kMaxBytes = 1000000;
    static constexpr int kBackups = 2;

    // The file of the log: <settings folder>/logs/image_download.log. It
    // follows the settings folder the program uses at the moment of writing.
    static QString path();

    // One line "YYYY-MM-DD hh:mm:ss,zzz WARNING <message>" (local time).
    // A log that cannot be written drops the line: a failed picture must
    // never become a second failure.
    void warning(const QString& message);

private:
    std::mutex m_mu;
};

// The one log of the process.
ImageLog& _setup_image_logger();

// A Python-style quoted text for the log's %r places: 'text/html' in single
// quotes (double quotes when the text holds a single quote but no double one).
QString quoted_repr(const QString& text);

}  // namespace qv::manager
