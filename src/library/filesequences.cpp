/*
 * Finds file names that can be written to, numbered in sequence or drawn at random, and tells
 * whether a file is in use. Both generators build a candidate, test that it exists and, where an
 * existing file is acceptable, ask ArchivoenUso. That check goes from opening the file to its
 * locks and then to a scan of the descriptors under /proc.
 */
#include "library/filesequences.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/errors.h"
#include "platform/format/textformat.h"

namespace quenda {
namespace {

constexpr int kMaximoSorteos = 10000;

// Whether another descriptor than `ownFd` of a process we may read refers to the same file.
bool openElsewhere(const struct stat& file, int ownFd) {
    const QString self = QFileInfo(QStringLiteral("/proc/self")).symLinkTarget();
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString process = processes.next();
        bool isPid = false;
        QFileInfo(process).fileName().toInt(&isPid);
        if (!isPid)
            continue;
        QDirIterator fds(process + QStringLiteral("/fd"),
                         QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        while (fds.hasNext()) {
            const QString fd = fds.next();
            // Our own descriptor would match every time; other descriptors of this process still
            // count as use.
            if (process == self && QFileInfo(fd).fileName().toInt() == ownFd)
                continue;
            struct stat other {};
            if (::stat(QFile::encodeName(fd).constData(), &other) == 0 &&
                other.st_dev == file.st_dev && other.st_ino == file.st_ino)
                return true;
        }
    }
    return false;
}

// Closes the descriptor on every return path; copying is disabled so that it is closed once.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool ArchivoenUso(const QString& pStFileName) {
    const QFileInfo info(pStFileName);
    if (!info.exists() || !info.isFile())
        return false;
    const Descriptor fd(::open(QFile::encodeName(pStFileName).constData(), O_RDWR | O_CLOEXEC));
    // Any failure to open for reading and writing counts as use, a lack of permission included.
    if (fd.get() < 0)
        return true;

    // Zeroed because the F_OFD commands require l_pid to be 0, and a zero length reaches to the
    // end of the file. The kernel sets l_type to F_UNLCK when nothing conflicts.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
        return true;
    // flock locks are separate from fcntl ones, so they are tested by taking one briefly.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
        ::flock(fd.get(), LOCK_UN);
    else if (errno == EWOULDBLOCK)
        return true;

    struct stat file {};
    if (::fstat(fd.get(), &file) != 0)
        return true;
    return openElsewhere(file, fd.get());
}

QString GenerarSecuenciaArchivo(const QString& pStFileName, bool pBoUseExist) {
    const int separator = pStFileName.lastIndexOf(u'/');
    const QString folder = pStFileName.left(separator + 1);
    const QString name = pStFileName.mid(separator + 1);
    const int dot = name.lastIndexOf(u'.');
    // A dot in first place does not start an extension: ".perfil" gives ".perfil_001", "datos.txt"
    // gives "datos_001.txt".
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const QString base = dot > 0 ? name.left(dot) : name;

    for (int number = 1;; ++number) {
        // The four texts are substituted in a single call, so a "%1" inside a file name is not
        // taken for a placeholder.
        const QString candidate =
            QStringLiteral("%1%2_%3%4")
                .arg(folder, base, QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')),
                     extension);
        if (!QFileInfo::exists(candidate))
            return candidate;
        if (pBoUseExist && !ArchivoenUso(candidate))
            return candidate;
    }
}

void GenerarSecuenciaArchivo(const QString& pStFileName, const QString& pStFileExt,
                             QString& pStArchivoError) {
    QRandomGenerator random{quint32(QDateTime::currentMSecsSinceEpoch())};
    // Only 100 numbers can be drawn, so draws repeat; the limit ends the search when all are
    // taken.
    for (int draw = 0; draw < kMaximoSorteos; ++draw) {
        const QString candidate = pStFileName +
                                  formatFloat(QStringLiteral("00#"), random.bounded(100)) +
                                  QStringLiteral(".") + pStFileExt;
        if (!QFileInfo::exists(candidate) || !ArchivoenUso(candidate)) {
            pStArchivoError = candidate;
            return;
        }
    }
    throw Exception(
        QStringLiteral("No se encontró un nombre de archivo libre para %1").arg(pStFileName));
}

}  // namespace quenda
