// The files a batch program writes: a regular file replaced whole or not at all (through a
// symbolic link, the file the link names), anything else written straight through, "-"
// standard output; and no temporary left behind on any way out that can be caught.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

/// One output, from openoutput to commitoutputs.
struct OutputFile {
    std::string name;    // as given, for messages
    std::string target;  // the regular file it replaces, links followed; empty when straight
    std::FILE* file = nullptr;
    int slot = -1;  // the temporary it is written to, while it has one
};

/// Whether two names given for outputs are one file: by device and inode when it exists
/// (standard output's for "-"), otherwise by the path with its links and directory resolved.
bool sameoutput(const std::string& a, const std::string& b);

/// Opens name for writing. A regular file, or a name not yet taken, is written to a temporary
/// beside it (beside the file a symbolic link names) with a short name of its own; "-" is
/// standard output; a device, a FIFO or a socket is written straight through. False with the
/// reason in error (a directory: "is a directory").
bool openoutput(const std::string& name, OutputFile& out, std::string& error);

/// Flushes and closes every output, then puts the temporaries in place, all or none: when one
/// cannot be, those put in place before it are undone and every file that was there before is
/// as it was (unless its file system can neither exchange two names nor link a file twice).
/// False with the output that failed in *failed and the reason in error.
bool commitoutputs(const std::vector<OutputFile*>& outputs, const OutputFile** failed,
                   std::string& error);

/// Removes the temporaries not yet in place; async-signal-safe, for the handlers of the
/// signals that end the program, and for its ways out after a failure.
void discardoutputs();

}  // namespace platform
