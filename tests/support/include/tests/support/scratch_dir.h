// A directory of one test's own, made fresh under the temporary directory the environment
// names (TMPDIR) and removed with everything in it afterwards: tests that run side by side, in
// any order, never meet in a file, and none leaves one behind.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

/// Owns a fresh directory for as long as it lives. Its path has no links in it, so that it
/// compares equal to the current directory read from inside it.
class ScratchDir {
  public:
    /// label begins the directory's name, to tell whose it is if a crash leaves it behind.
    explicit ScratchDir(const std::string& label = "quor-test") : owner_(getpid()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (label + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::filesystem::filesystem_error(
                "cannot make a scratch directory", pattern,
                std::error_code(errno, std::generic_category()));
        }
        std::error_code error;
        path_ = std::filesystem::canonical(pattern, error);
        if (error) path_ = pattern;
    }

    ~ScratchDir() {
        // A child the test forked may unwind through here: the directory is its maker's.
        if (getpid() != owner_) return;
        makeremovable(path_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }
    /// A path inside the directory.
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

  private:
    // A directory a test made read-only, or closed to others, keeps its entries from
    // remove_all: each is opened to its owner first. Links are not followed out of the tree.
    static void makeremovable(const std::filesystem::path& dir) {
        std::error_code error;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            if (entry.symlink_status(error).type() == std::filesystem::file_type::directory) {
                makeremovable(entry.path());
            }
        }
    }

    std::filesystem::path path_;
    pid_t owner_;
};
