#include "server/security/sharedsessiongeneration.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenda::server {
namespace {

constexpr std::size_t kMappedBytes = 4096;

std::atomic_ref<std::uint64_t> counterIn(void* mapping) { return std::atomic_ref<std::uint64_t>(*static_cast<std::uint64_t*>(mapping)); }

static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free,
              "the counter is shared between processes: its atomics must not take a process-local lock");

}  // namespace

QString SharedSessionGeneration::pathFor(const QString& databaseFile) {
    const QFileInfo file(databaseFile);
    const QString canonical = file.canonicalFilePath();
    return (canonical.isEmpty() ? file.absoluteFilePath() : canonical) + QStringLiteral("-sesiones");
}

std::unique_ptr<SharedSessionGeneration> SharedSessionGeneration::open(const QString& databaseFile) {
    if (databaseFile.isEmpty() || databaseFile == u":memory:") return nullptr;
    const QByteArray path = QFile::encodeName(pathFor(databaseFile));
    // Whoever may write the database may advance the counter: the file takes the database's
    // permissions and, when root makes it, its owner (as SQLite does with its -wal and -shm).
    struct stat database {};
    const bool haveDatabase = ::stat(QFile::encodeName(databaseFile).constData(), &database) == 0;
    const mode_t mode = haveDatabase ? (database.st_mode & 0777) : 0644;
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return nullptr;
    if (haveDatabase && ::geteuid() == 0) [[maybe_unused]] const int owned = ::fchown(fd, database.st_uid, database.st_gid);
    struct stat st {};
    // A new file is zero-filled up to the mapping's size: the counter starts at 0. Growing it
    // again when another process already did changes nothing.
    if (::fstat(fd, &st) != 0 || (st.st_size < off_t(kMappedBytes) && ::ftruncate(fd, off_t(kMappedBytes)) != 0)) {
        ::close(fd);
        return nullptr;
    }
    void* mapping = ::mmap(nullptr, kMappedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED) return nullptr;
    return std::unique_ptr<SharedSessionGeneration>(new SharedSessionGeneration(mapping));
}

SharedSessionGeneration::~SharedSessionGeneration() { ::munmap(mapping_, kMappedBytes); }

std::uint64_t SharedSessionGeneration::current() const { return counterIn(mapping_).load(std::memory_order_seq_cst); }

void SharedSessionGeneration::advance() { counterIn(mapping_).fetch_add(1, std::memory_order_seq_cst); }

}  // namespace quenda::server
