// What the fuzz targets share: reading typed values off the fuzzer's bytes, the program's
// floating-point traps around one input, a machine in graphics mode on the test double, and a
// scratch directory standing in for the program's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Takes values from the front of the input; past its end every value is zero or empty.
class Bytes {
  public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }
    std::size_t left() const { return size_; }
    std::uint8_t byte();
    std::uint16_t word();
    int below(int n) { return n > 0 ? word() % n : 0; }  // 0 .. n-1
    void take(void* out, std::size_t n);                 // zero-filled past the end
    std::string text(std::size_t most);                  // up to most bytes, stopping after a NUL
    std::string rest();                                  // everything left, NULs included

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// An extended real the x87 unit could have produced from these bits: the integer bit is set
// exactly when the exponent is not zero (no unnormals or pseudo-denormals), and a NaN is a
// quiet one (printf, like any operation, traps on a signalling NaN).
long double canonicalextended(const unsigned char bytes[10]);
double quietdouble(const unsigned char bytes[8]);  // any double, a NaN made quiet

// The program runs with the invalid, divide-by-zero and overflow traps on: so does each input,
// and a trap is a crash the fuzzer reports. The fuzzer's own code runs with them off.
class ProgramTraps {
  public:
    ProgramTraps();
    ~ProgramTraps();
    ProgramTraps(const ProgramTraps&) = delete;
    ProgramTraps& operator=(const ProgramTraps&) = delete;
};

// A directory of our own for the program's files, removed at exit.
const std::string& scratchdir();

// For one input: the scratch directory emptied and made current, as start-up makes the
// program's directory current; the fuzzer's own directory current again afterwards, where it
// keeps its corpus.
class InScratch {
  public:
    InScratch();
    ~InScratch();
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;

  private:
    int home_;
};

// Stops the program when a check of the fuzz target fails: a crash with a message.
[[noreturn]] void failed(const char* what);

}  // namespace fuzz
