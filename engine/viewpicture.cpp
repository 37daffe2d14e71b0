// A view's picture as a PNG carrying the view, and its escape counts as a PGM.

#include "engine/viewpicture.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/escape.h"
#include "engine/picture.h"
#include "platform/png.h"

namespace {

// Binary PGM: samples of one byte when the largest value fits one, else two, big-endian.
class CountsWriter {
  public:
    // Writes the header at once, so rows must follow from the top in order. A maxval of 255 gives
    // one byte a sample, 256 gives two. wide_ is declared before row_ and so is set first, as
    // row_'s size depends on it. The stream stays the caller's to close.
    CountsWriter(std::FILE* file, int width, int height, std::int32_t maxval)
        : file_(file),
          wide_(maxval > 255),
          row_(static_cast<std::size_t>(width) * (wide_ ? 2 : 1)) {
        std::fprintf(file, "P5\n%d %d\n%d\n", width, height, static_cast<int>(maxval));
    }

    bool writerow(const std::int32_t* counts) {
        const std::size_t width = wide_ ? row_.size() / 2 : row_.size();
        for (std::size_t x = 0; x < width; ++x) {
            if (wide_) {
                // The high byte goes first, as PGM requires: a count of 300 becomes 1, then 44.
                row_[2 * x] = static_cast<unsigned char>(counts[x] >> 8);
                row_[2 * x + 1] = static_cast<unsigned char>(counts[x]);
            } else {
                row_[x] = static_cast<unsigned char>(counts[x]);
            }
        }
        return std::fwrite(row_.data(), 1, row_.size(), file_) == row_.size();
    }

  private:
    std::FILE* file_;
    const bool wide_;
    std::vector<unsigned char> row_;
};

}  // namespace

// Computes the view row by row, top to bottom, and hands each to the callback with the size and
// maxiter actually used. The indices buffer is overwritten by the next row, so a callback must
// copy what it wants to keep. False means that the callback stopped the work.
bool viewpicturerows(
    const ViewRecord& view, int width, int height, int threads,
    const std::function<bool(const std::uint8_t* indices, const std::int32_t* counts, int y,
                             int width, int height, std::int32_t maxiter)>& row) {
    // The size as the viewer keeps its screen's: floats, exact for every size allowed.
    const PictureRows rows =
        picturerows(view, static_cast<float>(width), static_cast<float>(height));
    const std::vector<std::int16_t> colours = bandcolours(rows.maxiter);
    std::vector<std::uint8_t> indices(rows.width());
    // Rows are handed on as they are finished; the workers stop at the end of this function.
    RowPipeline pipeline(rows, threads, RowPipeline::Consumer::computes);
    for (int y = 0; y < rows.height(); ++y) {
        const std::int32_t* rowcounts = pipeline.nextrow();
        // The count picks a band colour, and the mask keeps its low four bits, so an index is 0 to
        // 15: a colour of 18 would give 2.
        for (int x = 0; x < rows.width(); ++x) indices[x] = colours[rowcounts[x]] & 15;
        if (!row(indices.data(), rowcounts, y, rows.width(), rows.height(), rows.maxiter)) {
            return false;
        }
    }
    return true;
}

// Both outputs are fed from one pass over the rows. The callback records the kind of failure and
// its message before stopping, so the result of viewpicturerows isn't needed.
PictureFailure writeviewpicture(const ViewRecord& view, int width, int height, int threads,
                                std::FILE* png, std::FILE* counts,
                                const std::function<void(int rowsdone, int rows)>& rowsdone,
                                std::string& error) {
    std::unique_ptr<platform::PngRowWriter> picture;
    // Holds one writer when counts are wanted and stays empty otherwise.
    std::vector<CountsWriter> countswriter;
    PictureFailure failure = PictureFailure::none;
    viewpicturerows(view, width, height, threads,
                    [&](const std::uint8_t* indices, const std::int32_t* rowcounts, int y,
                        int columns, int rows, std::int32_t maxiter) {
                        // The writers are made here because the final size and maxiter are first
                        // known when a row arrives.
                        if (y == 0) {
                            picture = std::make_unique<platform::PngRowWriter>(
                                png, columns, rows, kViewKeyword, viewtohex(view));
                            if (!picture->ok()) {
                                error = picture->error();
                                failure = PictureFailure::png;
                                return false;
                            }
                            if (counts != nullptr) {
                                // The largest sample is declared as maxiter + 1, so a maxiter of
                                // 255 already takes two bytes a sample.
                                countswriter.emplace_back(counts, columns, rows, maxiter + 1);
                            }
                        }
                        if (!picture->writerow(indices)) {
                            error = picture->error();
                            failure = PictureFailure::png;
                            return false;
                        }
                        if (!countswriter.empty() && !countswriter[0].writerow(rowcounts)) {
                            error = std::strerror(errno);
                            failure = PictureFailure::counts;
                            return false;
                        }
                        // Reported after both outputs have accepted the row, so y + 1 is the
                        // number of rows done.
                        if (rowsdone) rowsdone(y + 1, rows);
                        return true;
                    });
    // A failed write returns before finish, which is for a picture whose rows have all been
    // written.
    if (failure != PictureFailure::none) return failure;
    if (!picture->finish()) {
        error = picture->error();
        return PictureFailure::png;
    }
    return PictureFailure::none;
}
