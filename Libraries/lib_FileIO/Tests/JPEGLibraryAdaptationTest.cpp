// The JPEG library adaptation: exception classes, the error manager (fatal
// errors become exceptions, messages go to the debug output), the file
// operations and the data source and destination over file handles,
// including exceptions of the handle crossing the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "FExceptionFileWriteErrno.h"
#include "FExceptionJPEG.h"
#include "FIFile.h"
#include "FJPEGErrorManager.h"
#include "FJPEGImageReader.h"
#include "JPEGFileOperations.h"
#include "Support/JPEGTestSupport.h"

namespace lvtest
{
namespace
{
// Each case throws from its own lambda and is caught as the base FException, so the texts are read
// the way general handlers read them. What() carries the fixed text of the class; Why() carries
// the text given to the constructor, or an empty string where there is none.
TEST(JPEGExceptions, FixedTextsMessagesAndFamily)
{
    struct Case
    {
        std::function<void()> raise;
        const char* what;
        const char* why;
        bool isIO; // else a pixmap exception
    };
    const Case cases[] = {
        {[] { throw FExceptionJPEG("Not a JPEG file"); }, "General JPEG I/O exception", "Not a JPEG file", true},
        {[] { throw FExceptionJPEGWriteUninitialized("JPEGLineWriter::WriteLine()"); },
         "SetDimensions() must be called before WriteLine().", "JPEGLineWriter::WriteLine()", true},
        {[] { throw FExceptionJPEGOutOfOrderOperation("Thumbnails must be written before properties!"); },
         "Operations on JPEG writer must be executed in a specified order.",
         "Thumbnails must be written before properties!", true},
        {[] { throw FExceptionJPEGPixmapTooSmall(""); }, "Pixmap too small.", "", true},
        {[] { throw FExceptionBitDepthMismatch(); }, "Bit depths of the two pixel types don't match.", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        try
        {
            // The next line is reached only when raise() returns. An exception outside the
            // FException family is not caught here and fails the test by escaping.
            c.raise();
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const FException& e)
        {
            EXPECT_STREQ(e.What(), c.what);
            EXPECT_STREQ(e.Why(), c.why);
            // One flag drives three casts: true means both FExceptionIO and FExceptionJPEG and not
            // FExceptionPixmap, false means exactly the reverse. The bit depth mismatch is the one
            // case on the pixmap side.
            EXPECT_EQ(dynamic_cast<const FExceptionIO*>(&e) != nullptr, c.isIO);
            EXPECT_EQ(dynamic_cast<const FExceptionJPEG*>(&e) != nullptr, c.isIO);
            EXPECT_EQ(dynamic_cast<const FExceptionPixmap*>(&e) != nullptr, !c.isIO);
        }
    }
}

// A handle over bytes in memory that can be told to fail.
class MemoryFile : public FIFile
{
public:
    explicit MemoryFile(Bytes bytes = {}) : m_Bytes(std::move(bytes)) {}

    // Only records the call. The bytes and the position stay usable, which lets a test go on
    // seeking after jfio_fclose.
    void Close() override { m_bClosed = true; }
    // Takes any position without a check, also one past the end; ReadUpTo then reports 0 bytes
    // there.
    void Seek(uint64_t position) override { m_uiPosition = position; }
    uint64_t Tell() const override { return m_uiPosition; }
    bool ReadLine(FUnicodeStr&) override { return false; }
    void Read(volatile void* buffer, uint64_t size) override
    {
        // All or nothing for the caller, but not for the state: on a short read the available
        // bytes are already copied and the position has moved before FExceptionEOF is thrown.
        if (ReadUpTo(buffer, size) != size)
            throw FExceptionEOF("MemoryFile::Read");
    }
    uint64_t ReadUpTo(volatile void* buffer, uint64_t size) override
    {
        // Checked before anything is copied, so a failing read leaves the buffer and the position
        // as they were. The requested size counts, not the bytes available: with the limit at
        // 10000, a request for 4096 bytes at 8192 throws because it would reach 12288, while one
        // ending exactly at 10000 passes.
        if (m_ReadFailsAt >= 0 && m_uiPosition + size > static_cast<uint64_t>(m_ReadFailsAt))
            throw FExceptionFileRead("MemoryFile: the device went away");
        // Past the end the difference would wrap to a huge unsigned number, so it is replaced by
        // 0.
        const uint64_t available = m_uiPosition < m_Bytes.size() ? m_Bytes.size() - m_uiPosition : 0;
        const uint64_t count = std::min(size, available);
        std::memcpy(const_cast<void*>(buffer), m_Bytes.data() + m_uiPosition, count);
        m_uiPosition += count;
        return count;
    }
    void Write(const void* buffer, uint64_t size) override
    {
        // The same rule as for reads: nothing is stored when the range passes the limit. ENOSPC is
        // what lets a test expect IsDiskFull() of the caught exception.
        if (m_WriteFailsAt >= 0 && m_uiPosition + size > static_cast<uint64_t>(m_WriteFailsAt))
            throw FExceptionFileWriteErrno("MemoryFile: disk full", ENOSPC);
        // The vector only grows here. Overwriting in the middle keeps the tail: "xy" written at 1
        // over 1 2 3 4 5 leaves 1 x y 4 5.
        if (m_Bytes.size() < m_uiPosition + size)
            m_Bytes.resize(m_uiPosition + size);
        std::memcpy(m_Bytes.data() + m_uiPosition, buffer, size);
        m_uiPosition += size;
    }
    void Flush() override { ++m_iFlushes; }
    void SetFileSize(uint64_t size) override { m_Bytes.resize(size); }
    uint64_t GetFileSize() override { return m_Bytes.size(); }
    FUnicodeStr GetURL() override { return FUnicodeStr("memory://file"); }
    void GetFileAttribs(FileAttribs*) override {}
    void SetFileAttribs(FileAttribs*) override {}

    Bytes m_Bytes;
    uint64_t m_uiPosition = 0;
    // Signed so that a negative value can switch the failure off; 0 is a real limit.
    long m_ReadFailsAt = -1;  // a read reaching this offset throws
    long m_WriteFailsAt = -1; // a write reaching this offset throws
    int m_iFlushes = 0;
    bool m_bClosed = false;
};

// All calls share one handle and its position, so each expectation depends on the calls before it.
TEST(JPEGFileOperations, CountsAndResultsFollowTheHandle)
{
    MemoryFile file(Bytes{1, 2, 3, 4, 5});
    uint8_t buffer[8] = {};
    EXPECT_EQ(jfio_fread(&file, buffer, 3), 3u);
    EXPECT_EQ(jfio_fread(&file, buffer, 8), 2u); // fewer at the end
    // The second read starts again at buffer[0]: it puts 4 and 5 into the first two places, over
    // the 1 and 2 of the first read.
    EXPECT_EQ(buffer[1], 5);
    EXPECT_EQ(jfio_fread(&file, buffer, 8), 0u); // 0 at the end
    EXPECT_EQ(jfio_fseek_set(&file, 1), 0);
    EXPECT_EQ(file.Tell(), 1u);
    EXPECT_EQ(jfio_fwrite(&file, "xy", 2), 2u);
    EXPECT_EQ(file.m_Bytes, (Bytes{1, 'x', 'y', 4, 5}));
    EXPECT_EQ(jfio_fflush(&file), 0);
    EXPECT_EQ(file.m_iFlushes, 1);
    EXPECT_EQ(jfio_ferror(&file), 0);
    EXPECT_EQ(jfio_fclose(&file), 0);
    EXPECT_TRUE(file.m_bClosed);
    // The library keeps its buffers in memory: there are no backing-store files.
    EXPECT_EQ(jfio_tmpfile(), nullptr);
    // A negative offset keeps its sign and is refused by the handle, not
    // turned into a small positive position.
    EXPECT_EQ(jfio_fseek_set(&file, -1), 0);
    // MemoryFile stores whatever it is given, so the call reports 0 and the converted offset can
    // be read back. Widening -1 with its sign gives UINT64_MAX; going through 32 unsigned bits
    // would give 4294967295.
    EXPECT_EQ(file.Tell(), UINT64_MAX);
}

// A decompression object over a handle, set up the way the reader does.
struct Decompressor
{
    jpeg_decompress_struct d{};
    FJPEGErrorManager errors;

    explicit Decompressor(FIFile* file)
    {
        // The error manager goes in before the create call, because the library reports even a
        // failure of creation through the err pointer. The source comes last, since it needs a
        // created object.
        errors.Install(reinterpret_cast<j_common_ptr>(&d));
        errors.Run([&] { jpeg_create_decompress(&d); });
        errors.Run([&] { JPEGFileSource(&d, file); });
    }
    // Also runs after a failed call, as destroying is allowed in any state. The body runs before
    // the members are destroyed, so the error manager is still alive while the library object
    // goes.
    ~Decompressor() { jpeg_destroy_decompress(&d); }

    // Reads the header and every row; returns the rows.
    Bytes ReadAll()
    {
        errors.Run([&] { jpeg_read_header(&d, TRUE); });
        errors.Run([&] { jpeg_start_decompress(&d); });
        // The output sizes are final only after jpeg_start_decompress, hence the buffer is made
        // here. Starting with size_t keeps the product out of 32-bit arithmetic.
        Bytes pixels(size_t(d.output_width) * d.output_height * d.output_components);
        // The library advances output_scanline by the rows it delivered, so it serves as both loop
        // counter and row index.
        while (d.output_scanline < d.output_height)
        {
            JSAMPROW row = &pixels[size_t(d.output_scanline) * d.output_width * d.output_components];
            errors.Run([&] { jpeg_read_scanlines(&d, &row, 1); });
        }
        // Finishing before all rows are read is a library error, so this must follow the loop.
        errors.Run([&] { jpeg_finish_decompress(&d); });
        return pixels;
    }
};

struct Compressor
{
    jpeg_compress_struct c{};
    FJPEGErrorManager errors;

    explicit Compressor(FIFile* file)
    {
        // Same order as in Decompressor: errors first, then creation, then the destination.
        errors.Install(reinterpret_cast<j_common_ptr>(&c));
        errors.Run([&] { jpeg_create_compress(&c); });
        errors.Run([&] { JPEGFileDestination(&c, file); });
    }
    ~Compressor() { jpeg_destroy_compress(&c); }

    void WriteAll(const Bytes& rgb, int width, int height)
    {
        errors.Run([&] {
            c.image_width = JDIMENSION(width);
            c.image_height = JDIMENSION(height);
            c.input_components = 3;
            c.in_color_space = JCS_RGB;
            // The defaults are derived from in_color_space, so that field has to be set before
            // this call. Passing TRUE to the start call makes the stream complete with its tables.
            jpeg_set_defaults(&c);
            jpeg_start_compress(&c, TRUE);
        });
        while (c.next_scanline < c.image_height)
        {
            // The library's row type is not const, but compression only reads the samples.
            JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(c.next_scanline) * width * 3]);
            errors.Run([&] { jpeg_write_scanlines(&c, &row, 1); });
        }
        // Writes out what is still buffered. It is skipped when an earlier call throws, and the
        // destructor then only releases memory.
        errors.Run([&] { jpeg_finish_compress(&c); });
    }
};

TEST(JPEGFileOperations, SourceAndDestinationCarryAStreamThroughHandles)
{
    const Bytes picture = GradientRGB(300, 200);
    MemoryFile file;
    // The temporary is destroyed at the end of this statement, before the bytes are examined.
    Compressor(&file).WriteAll(picture, 300, 200);
    EXPECT_GE(file.m_iFlushes, 1); // finishing flushes the handle
    const DecodedImage direct = DecodeDirect(file.m_Bytes);
    ASSERT_EQ(direct.width, 300);
    // JPEG is lossy, so the picture is compared with a tolerance. The two decodings below start
    // from the same bytes and must agree exactly.
    EXPECT_LE(MaxDifference(direct.pixels, picture), 16);

    // Writing left the position at the end; without this the source would find no data.
    file.Seek(0);
    EXPECT_EQ(Decompressor(&file).ReadAll(), direct.pixels);
}

TEST(JPEGFileOperations, ExceptionsOfTheHandleCrossTheLibraryUnchanged)
{
    const Bytes picture = NoiseRGB(512, 512, 7); // several output buffers
    {
        // A write failing in the middle of the rows (the output buffer
        // empties every kJPEGFileBufferBytes) and one failing only when
        // finishing.
        for (long failAt : {long(kJPEGFileBufferBytes / 2), 0L})
        {
            SCOPED_TRACE(failAt);
            MemoryFile file;
            // With a limit of 1, the first write of two or more bytes throws. For the other case
            // the limit is half a buffer, so the first full buffer written from position 0 already
            // passes it.
            file.m_WriteFailsAt = failAt == 0 ? 1 : failAt;
            // Declared outside the try block so that its state can be inspected after the
            // exception has been caught.
            Compressor compressor(&file);
            const Bytes small = GradientRGB(8, 8);
            try
            {
                if (failAt == 0)
                    compressor.WriteAll(small, 8, 8);
                else
                    compressor.WriteAll(picture, 512, 512);
                ADD_FAILURE() << "nothing thrown";
            }
            catch (const FExceptionFileWriteErrno& e)
            {
                EXPECT_TRUE(e.IsDiskFull());
                EXPECT_STREQ(e.Why(), "MemoryFile: disk full");
            }
            EXPECT_TRUE(compressor.errors.HasFailed());
            if (failAt != 0)
            {
                EXPECT_LT(compressor.c.next_scanline, 512u) << "failed while rows were written";
            }
        }
    }
    {
        MemoryFile source;
        Compressor(&source).WriteAll(picture, 512, 512);
        MemoryFile file(source.m_Bytes);
        // Any read whose requested range passes this offset throws, so the failure starts in the
        // source and has to come out of ReadAll with its type and text.
        file.m_ReadFailsAt = 10000;
        Decompressor decompressor(&file);
        EXPECT_THROW(
            {
                try
                {
                    decompressor.ReadAll();
                }
                catch (const FExceptionFileRead& e)
                {
                    EXPECT_STREQ(e.Why(), "MemoryFile: the device went away");
                    // Rethrown because EXPECT_THROW checks the type outside; swallowed here, it
                    // would count as nothing thrown.
                    throw;
                }
            },
            FExceptionFileRead);
    }
}

class JPEGErrorManagerFiles : public JPEGFileTest
{
};

TEST_F(JPEGErrorManagerFiles, EmptyFileFailsAtTheHeaderWithTwoDebugLines)
{
    const FUnicodeStr url = Put("empty.jpg", {});
    // Has to exist before the reader, whose constructor is what writes the messages.
    DebugCapture capture;
    try
    {
        FJPEGImageReader reader(url.GetUnicodeString());
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const FExceptionJPEG& e)
    {
        EXPECT_STREQ(e.Why(), "Empty input file");
    }
    // First the library-message line, then the error line, same text.
    std::vector<std::string> lines;
    // Only lines with the expected text are kept, in their order. Other debug output therefore
    // does not matter, while a repeated or swapped line still fails the comparison.
    for (const std::string& line : capture.Lines())
        if (line.find("Empty input file") != std::string::npos)
            lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"JPEGLib message: Empty input file\n",
                                                "JPEGIO Error: Empty input file\n"}));
}

TEST_F(JPEGErrorManagerFiles, TruncatedStreamDecodesToItsEndAfterAWarning)
{
    const Bytes picture = GradientRGB(64, 64);
    Bytes stream = EncodeDirect(picture, 64, 64, 3, JCS_RGB, 90);
    // Decoded before the cut, as the stream is then shortened in place.
    const DecodedImage whole = DecodeDirect(stream);
    // Cut inside the scan data: the first rows stay, the rest is filled.
    stream.resize(stream.size() * 2 / 3);
    for (bool inMemory : {false, true})
    {
        SCOPED_TRACE(inMemory);
        DebugCapture capture;
        Bytes decoded(64 * 64 * 3, 0);
        FPixmapTemplate<FPixelClass24RGB> pixmap(decoded.data(), 64, 64, 0);
        {
            // The inner block destroys the reader before the captured lines are counted, so
            // anything it reports at the end is included.
            std::unique_ptr<FJPEGImageReader> reader;
            if (inMemory)
                reader = std::make_unique<FJPEGImageReader>(reinterpret_cast<const char*>(stream.data()),
                                                            unsigned(stream.size()));
            else
                reader = std::make_unique<FJPEGImageReader>(Put("cut.jpg", stream).GetUnicodeString());
            int w = 0, h = 0;
            FPixmap::Type type = 0;
            reader->GetDimensions(w, h, type);
            reader->ReadImage(pixmap);
        }
        // Exactly one warning, however often the decoder asks for data beyond the end, and no
        // error line, because ReadImage returns normally.
        EXPECT_EQ(capture.LinesStartingWith("JPEGLib message: Premature end of JPEG file").size(), 1u);
        EXPECT_TRUE(capture.LinesStartingWith("JPEGIO Error").empty());
        // The top row matches the complete stream's.
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + 64 * 3, whole.pixels.begin()));
    }
}

TEST(JPEGErrorManager, ScalingAfterDecompressionStartedIsTheLibraryStateError)
{
    // A first row starts decompression; a new scale after that is the
    // library's state error.
    const Bytes stream = EncodeDirect(GradientGray(16, 16), 16, 16, 1, JCS_GRAYSCALE, 75);
    FJPEGImageReader reader(reinterpret_cast<const char*>(stream.data()), unsigned(stream.size()));
    uint8_t row[16];
    // Reading one row of sixteen leaves the reader in the middle of decompression, the state the
    // next call must be refused in.
    reader.ReadImageLine(0, row, 1);
    try
    {
        reader.SetDownscaleFactor(FJPEGImageReader::kScale2);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const FExceptionJPEG& e)
    {
        // Only part of the text is compared, because the library's message goes on with a state
        // number.
        EXPECT_NE(std::string(e.Why()).find("Improper call"), std::string::npos) << e.Why();
    }
    // After a failure the library object is only destroyed, never used again.
    Bytes pixels(16 * 16);
    FPixmapTemplate<FPixelClass8Mono> pixmap(pixels.data(), 16, 16, 0);
    try
    {
        // The reader remembers the failure and answers with its own text instead of the library's,
        // which shows that the second call was stopped by the reader.
        reader.ReadImage(pixmap);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const FExceptionJPEG& e)
    {
        EXPECT_STREQ(e.Why(), "JPEGImageReader: the reader failed earlier");
    }
}
} // namespace
} // namespace lvtest
