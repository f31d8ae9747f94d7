/*
 * Wraps the process's default SQLite VFS so each file opened through it is a File header followed
 * by the real VFS's own file object, and counts xSync calls. The constructor copies the default
 * VFS, swaps in its own xOpen and registers the copy as the new default. open() lays out the
 * header, forwards to the real xOpen, then points the file at the static methods table. Each entry
 * there forwards to the real file; sync adds one to syncs_ first. Every File keeps a pointer back
 * to this object, so it must outlive the connections opened while it is registered.
 */
#pragma once

#include <atomic>
#include <cstring>

#include <sqlite3.h>

namespace pelbrook::tui::testing {

// An SQLite VFS that passes everything to the default one and counts the syncs (fsync) it is
// asked for. While it lives it is the default VFS, so a journal opened meanwhile uses it.
class SyncCountingVfs {
public:
    SyncCountingVfs() {
        real_ = sqlite3_vfs_find(nullptr);
        // Copying the whole struct keeps every VFS entry except xOpen pointing at the default VFS.
        vfs_ = *real_;
        vfs_.zName = "pelbrook-sync-counting";
        // SQLite allocates szOsFile bytes for each open file; the extra sizeof(File) holds the
        // wrapper header, and the real file object sits right after it.
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        // open() reads this back to reach the counter and the real VFS.
        vfs_.pAppData = this;
        vfs_.pNext = nullptr;
        vfs_.xOpen = &SyncCountingVfs::open;
        // The second argument 1 makes the copy the default, so connections opened with no VFS name
        // go through it.
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~SyncCountingVfs() { sqlite3_vfs_unregister(&vfs_); }
    // Copying is deleted because pAppData and the registered vfs_ both point at this object's own
    // address.
    SyncCountingVfs(const SyncCountingVfs&) = delete;
    SyncCountingVfs& operator=(const SyncCountingVfs&) = delete;

    int syncs() const { return syncs_.load(); }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        SyncCountingVfs* owner;
    };

    static File* self(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static sqlite3_file* real(sqlite3_file* f) { return self(f)->real; }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
        auto* owner = static_cast<SyncCountingVfs*>(vfs->pAppData);
        File* wrapped = self(file);
        std::memset(wrapped, 0, sizeof(File));
        // The real file object starts right after the header, inside the block SQLite sized from
        // szOsFile.
        wrapped->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(File));
        wrapped->owner = owner;
        const int code = owner->real_->xOpen(owner->real_, name, wrapped->real, flags, out_flags);
        // If the real open left pMethods null, as on failure, the wrapper's stays null too, so
        // SQLite does not call close on a file that was never opened.
        wrapped->base.pMethods = wrapped->real->pMethods != nullptr ? &methods : nullptr;
        return code;
    }

    static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
    static int read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
        return real(f)->pMethods->xRead(real(f), b, n, o);
    }
    static int write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
        return real(f)->pMethods->xWrite(real(f), b, n, o);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size) {
        return real(f)->pMethods->xTruncate(real(f), size);
    }
    static int sync(sqlite3_file* f, int flags) {
        // The counter is atomic, so a test thread may read syncs() while another thread's
        // connection syncs.
        ++self(f)->owner->syncs_;
        return real(f)->pMethods->xSync(real(f), flags);
    }
    static int file_size(sqlite3_file* f, sqlite3_int64* size) {
        return real(f)->pMethods->xFileSize(real(f), size);
    }
    static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
    static int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
    static int check_reserved(sqlite3_file* f, int* out) {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int file_control(sqlite3_file* f, int op, void* arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static int sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
    static int shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
    }
    static int shm_lock(sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    }
    static void shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int shm_unmap(sqlite3_file* f, int remove) {
        return real(f)->pMethods->xShmUnmap(real(f), remove);
    }
    static int fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
        return real(f)->pMethods->xFetch(real(f), o, n, out);
    }
    static int unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
        return real(f)->pMethods->xUnfetch(real(f), o, p);
    }

    // A version 3 table listing the entries in the order sqlite3_io_methods declares them, up to
    // xFetch and xUnfetch.
    static constexpr sqlite3_io_methods methods = {
        3,         &close,       &read,           &write,        &truncate,    &sync,   &file_size,
        &lock,     &unlock,      &check_reserved, &file_control, &sector_size, &device, &shm_map,
        &shm_lock, &shm_barrier, &shm_unmap,      &fetch,        &unfetch,
    };

    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    std::atomic<int> syncs_{0};
};

}  // namespace pelbrook::tui::testing
