// Files written whole before anything can see them. A file is written under no name (an
// unnamed temporary where the file system has them, a named one beside it elsewhere) and then
// either put in place of a regular file, all outputs together or none (through a symbolic link,
// the file the link names), or given a name that nothing has yet. Anything that is no regular
// file is written straight through, "-" is standard output. A way out that can be caught leaves
// no temporary behind; nor does any other, where the temporaries are unnamed.
#pragma once

#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

/// One output, from openoutput or opennewfile to commitoutputs or claimname.
struct OutputFile {
    std::string name;    // as given, for messages
    std::string target;  // the regular file it replaces, links followed; empty otherwise
    std::FILE* file = nullptr;
    int slot = -1;             // the temporary it is written to, while it has one
    std::vector<char> buffer;  // the stream's
};

/// Whether two names given for outputs are one file: by device and inode when it exists
/// (standard output's for "-"), otherwise by the path with its links and directory resolved.
bool sameoutput(const std::string& a, const std::string& b);

/// What openoutput does with a name that is there and is no regular file: writes to it as it
/// is, or refuses it (for files that must be whole files, such as a movie's frames).
enum class SpecialFiles { through, refused };

/// Opens name for writing. A regular file, or a name not yet taken, is written to a temporary
/// beside it (beside the file a symbolic link names); "-" is standard output, which must be
/// open for writing; a device, a FIFO, a socket or a pipe (also as /dev/stdout or /dev/fd/N) is
/// written straight through, or refused ("is a FIFO, not a regular file") without being opened.
/// False with the reason in error (a directory: "is a directory").
bool openoutput(const std::string& name, OutputFile& out, std::string& error,
                SpecialFiles special = SpecialFiles::through);

/// Flushes, syncs and closes every output, then puts the temporaries in place, all or none:
/// when one cannot be, those put in place before it are undone and every file that was there
/// before is as it was (unless its file system can neither exchange two names nor link a file
/// twice). False with the output that failed in *failed and the reason in error.
bool commitoutputs(const std::vector<OutputFile*>& outputs, const OutputFile** failed,
                   std::string& error);

/// Opens a new file in dir for writing, which has no name until claimname gives it one.
/// False with the reason in error.
bool opennewfile(const std::string& dir, OutputFile& out, std::string& error);

enum class Claim {
    named,   // the file has the name
    taken,   // something else has it: the file waits for another
    failed,  // the reason is in error, and the file is gone
};
/// Gives the file opened by opennewfile the name `name` (in the same directory) unless
/// anything has that name already, never replacing it; the file is flushed, synced and closed
/// first, so the name only ever comes to a whole file.
Claim claimname(OutputFile& out, const std::string& name, std::string& error);

/// Closes an output and removes its temporary, if it has one.
void discardoutput(OutputFile& out);

/// Removes the temporaries not yet in place that have a name; async-signal-safe, for the
/// handlers of the signals that end the program, and for its ways out after a failure.
void discardoutputs();

/// Holds the file-size signal ignored while it lives: past a file-size limit a write then fails
/// with EFBIG, reported like any other failed write, instead of the signal ending the program.
class FileSizeSignalIgnored {
  public:
    FileSizeSignalIgnored();
    ~FileSizeSignalIgnored();
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

  private:
    struct sigaction saved_ {};
};

}  // namespace platform
