// The native build's side of platform.h: the tests' host.
#include "os/platform.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zqmon {

bool read_text_file(const std::string &path, std::string &text, std::string &error,
                    std::size_t max) {
    // Opening a folder as a stream can succeed and fail only at the first read, so it is turned
    // away here with a clear reason.
    if (path_kind(path) == PathKind::folder) {
        error = std::strerror(EISDIR);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    text.clear();
    char buf[4096];
    // Reads until more than max bytes are in, which lets the caller tell a file of exactly max
    // from a longer one: with max 4096, a file of 5000 bytes takes two reads and is cut to 4097
    // below. size_t(-1) means no limit and is tested apart, as max + 1 would wrap to 0.
    while (in && (max == std::size_t(-1) || text.size() <= max)) {
        in.read(buf, sizeof buf);
        text.append(buf, std::size_t(in.gcount()));
    }
    if (max != std::size_t(-1) && text.size() > max + 1)
        text.resize(max + 1);
    return true;
}

PathKind path_kind(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return PathKind::none;
    return S_ISREG(st.st_mode)   ? PathKind::file
           : S_ISDIR(st.st_mode) ? PathKind::folder
                                 : PathKind::other;
}

// Climbs to the nearest existing folder and creates downwards from there: "a/b/c" makes a, a/b and
// a/b/c in turn. A failure part way leaves the parents already made.
bool make_folder_path(const std::string &path, std::string &error) {
    if (path_kind(path) == PathKind::folder)
        return true;
    const std::size_t cut = path.find_last_of('/');
    if (cut != std::string::npos && cut > 0 && !make_folder_path(path.substr(0, cut), error))
        return false;
    // EEXIST passes because another process may have made the entry since the check above; the
    // test that follows tells a folder from a file of that name.
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        error = std::strerror(errno);
        return false;
    }
    if (path_kind(path) != PathKind::folder) {
        error = std::strerror(ENOTDIR);
        return false;
    }
    return true;
}

std::vector<std::string> files_in(const std::string &dir, const std::string &suffix,
                                  std::size_t max) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        // Strictly longer, so a file named by the suffix alone is left out.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            path_kind(dir + "/" + name) == PathKind::file)
            names.push_back(name);
    }
    closedir(d);
    // readdir promises no order, so the sort must come before the cut for max to keep the same
    // names each time. The order is by bytes: "10" comes before "9".
    std::sort(names.begin(), names.end());
    if (names.size() > max)
        names.resize(max);
    return names;
}

void remove_file(const std::string &path) {
    std::remove(path.c_str());
}

std::string path_in(const std::string &dir, const std::string &name) {
    return dir + "/" + name;
}

std::string default_config_path() {
    return "";
}

std::string absolute_path(const std::string &path) {
    // With PWD "/srv", "a/b" becomes "/srv/a/b"; "." and ".." are not resolved, and without PWD
    // the path comes back relative.
    if (!path.empty() && path[0] == '/')
        return path;
    const char *pwd = std::getenv("PWD");
    return pwd ? std::string(pwd) + "/" + path : path;
}

bool run_within(int seconds, const std::function<void()> &work) {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    // The thread has its own copies of shared and work, so both outlast a caller that gave up
    // waiting. An exception leaving work would end the whole process.
    std::thread([shared, work] {
        work();
        std::lock_guard<std::mutex> lock(shared->m);
        shared->done = true;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->m);
    return shared->cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return shared->done; });
}

void exit_now(int code) {
    // Skips destructors and atexit handlers, so a thread left behind by run_within cannot meet
    // statics being torn down; buffered output is not flushed.
    std::_Exit(code);
}

unsigned long &native_watchdog_holder() {
    static unsigned long holder = 0;
    return holder;
}

bool take_watchdog(unsigned long &owner) {
    owner = native_watchdog_holder();
    return owner == 0;
}

unsigned long watchdog_owner() {
    return native_watchdog_holder();
}

std::string host_name() {
    if (const char *name = std::getenv("ZQ_HOST_NAME"))
        return name;
    // Zeroed and passed one byte short, so a name that gethostname truncates still ends in a null.
    char buf[256] = {};
    return gethostname(buf, sizeof buf - 1) == 0 ? buf : "";
}

long long unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool is_program(const std::string &path, std::string &why) {
    std::vector<std::string> candidates;
    // A path with a slash is tested as given; a bare name is tried in each PATH folder.
    if (path.find('/') != std::string::npos) {
        candidates.push_back(path);
    } else if (const char *p = std::getenv("PATH")) {
        std::string dirs = p;
        // "/bin:/usr/bin" gives "/bin/" + path with at moving to 5, then "/usr/bin/" + path with
        // at moving to 14, past the length of 13, which ends the loop.
        for (size_t at = 0; at <= dirs.size();) {
            size_t end = dirs.find(':', at);
            if (end == std::string::npos)
                end = dirs.size();
            candidates.push_back(dirs.substr(at, end - at) + "/" + path);
            at = end + 1;
        }
    }
    for (const std::string &c : candidates)
        if (access(c.c_str(), X_OK) == 0)
            return true;
    why = "no such program (give its full path)";
    return false;
}

// Writes beside the target and renames over it, so a reader finds the old text or the new, never
// half of one. The same folder keeps the rename within one file system.
bool replace_text_file(const std::string &dir, const char *name, const std::string &text,
                       std::string &error) {
    const std::string target = dir + "/" + name, temp = target + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // A failed open or write leaves the stream in error, so this one test after flush catches
        // those as well. The block then closes the file before the rename.
        if (!out.flush()) {
            error = std::strerror(errno);
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        error = std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// unix_seconds keeps its old value when the file cannot be examined.
bool file_modified(const std::string &path, long long &unix_seconds) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    unix_seconds = st.st_mtime;
    return true;
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool process_running(unsigned long pid) {
    // Signal 0 is not delivered, only checked for. Pid 0 is excluded because kill would take it as
    // the caller's own process group.
    return pid != 0 && kill(pid_t(pid), 0) == 0;
}

std::vector<std::string> this_pc_names() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        return {};
    return {name};
}

// A pid can be reused by another program, so being alive is not enough: its command name must
// equal this process's own.
bool process_is_zqmon(unsigned long pid) {
    if (!process_running(pid))
        return false;
    std::string theirs, ours, ignored;
    return read_text_file("/proc/" + std::to_string(pid) + "/comm", theirs, ignored) &&
           read_text_file("/proc/self/comm", ours, ignored) && theirs == ours;
}

std::string rules_folder() {
    const char *dir = std::getenv("ZQ_RULES_DIR");
    // A std::string must not be built from a null pointer, which getenv returns for an unset
    // variable.
    return dir ? dir : "";
}

unsigned long process_id() {
    return static_cast<unsigned long>(getpid());
}

Mutex::Mutex() : impl_(new std::mutex) {}
Mutex::~Mutex() {
    delete static_cast<std::mutex *>(impl_);
}
void Mutex::lock() {
    // std::mutex is not recursive: a thread that already holds it must not lock it again.
    static_cast<std::mutex *>(impl_)->lock();
}
void Mutex::unlock() {
    static_cast<std::mutex *>(impl_)->unlock();
}

} // namespace zqmon
