#pragma once
// TextFile: a text file written line by line, as the module's error and run-flag files are:
// assigned a path, opened anew (Rewrite) or for appending (Append), written (WriteLine) and
// closed. Lines are UTF-8 and end with a line feed. Every failure raises InOutError.
// Owned by its module; one thread at a time.

#include <QFile>
#include <QString>

#include "platform/core/errors.h"

namespace quenda {

// The class library's input-output error: a text file that cannot be opened, written or closed.
class InOutError : public Exception {
public:
    using Exception::Exception;
};

class TextFile {
public:
    void AssignFile(const QString& path);
    const QString& FileName() const { return path_; }
    void Rewrite();  // creates or empties the file
    void Append();   // creates the file or opens it at its end
    void WriteLine(const QString& line);
    void CloseFile();
    bool IsOpen() const { return file_.isOpen(); }

private:
    void open(QIODevice::OpenMode mode);

    QString path_;
    QFile file_;
};

}  // namespace quenda
