// The web build's entry: the functions that the JavaScript module calls, each
// one whole call on a world of its own (platform/web_world.h). A conversion is
// a whole --batch run of the program on the caller's file with every answer
// a word; the checks of the page's fields are the program's own dialogues
// asked with the field's text as their word, their refusal the one they give
// that word. Each call leaves its answer as one JSON text and, where it has one,
// a buffer of bytes, both readable until the next call or kestrane_release.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/messages.h"
#include "dither/gray_table.h"
#include "dither/line_colors.h"
#include "driver/answers.h"
#include "driver/files.h"
#include "driver/options.h"
#include "driver/run.h"
#include "driver/tool_questions.h"
#include "picture/conversion.h"
#include "picture/encoder.h"
#include "picture/header.h"
#include "picture/streams.h"
#include "platform/web_world.h"
#include "tools/expansion_factor.h"
#include "tools/raster_import.h"

namespace {

// The name the output of a check is given; no check writes a picture.
constexpr const char* kCheckOutput = "checked.QVF";

// The most bytes of colour pixels one preview gives: half the module's memory.
constexpr std::uint64_t kLargestPreview = std::uint64_t{1} << 31;

// The true-colour picture that kestrane_import_rgba makes.
constexpr const char* kImportName = "imported.QVF";
constexpr std::uint16_t kImportResolution = 75;
constexpr std::uint16_t kColorPalette = 1;
// The most bytes of pixels one strip the caller's reader fills holds (at least one line).
constexpr std::size_t kImportStripBytes = std::size_t{1} << 20;

// What the last call left for the caller.
std::string resultJson;
std::uint8_t* resultBytes = nullptr;  // from std::malloc, or a file of the world
std::size_t resultSize = 0;
bool resultOwned = false;

void releaseResult() {
    if (resultOwned) std::free(resultBytes);
    resultBytes = nullptr;
    resultSize = 0;
    resultOwned = false;
}

// A start from nothing: no file, no word, nothing said.
void startCall() {
    releaseResult();
    resultJson.clear();
    resetWebWorld();
}

// A JSON text of objects, arrays, strings and numbers, written in order.
class Json {
public:
    Json& open(char bracket) {
        separate();
        text_ += bracket;
        first_ = true;
        return *this;
    }
    Json& close(char bracket) {
        text_ += bracket;
        first_ = false;
        return *this;
    }
    Json& key(const char* name) {
        string(name);
        text_ += ':';
        first_ = true;
        return *this;
    }
    Json& string(const std::string& value) {
        separate();
        text_ += '"';
        for (char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                text_ += '\\';
                text_ += c;
            } else if (byte < 32 || byte == 127) {
                static const char hex[] = "0123456789abcdef";
                text_ += "\\u00";
                text_ += hex[byte >> 4];
                text_ += hex[byte & 15];
            } else {
                text_ += c;
            }
        }
        text_ += '"';
        first_ = false;
        return *this;
    }
    Json& number(double value) {
        separate();
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.17g", value);
        text_ += digits;
        first_ = false;
        return *this;
    }
    Json& boolean(bool value) {
        separate();
        text_ += value ? "true" : "false";
        first_ = false;
        return *this;
    }
    Json& null() {
        separate();
        text_ += "null";
        first_ = false;
        return *this;
    }
    const std::string& text() const { return text_; }

private:
    void separate() {
        if (!first_) text_ += ',';
        first_ = true;
    }
    std::string text_;
    bool first_ = true;
};

// A line as the page shows it: without the blanks that indent it at the console.
std::string trimmed(const std::string& line) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    std::size_t end = line.find_last_not_of(' ');
    return line.substr(start, end - start + 1);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The lines on the screen from `mark` on.
std::vector<std::string> linesSince(std::size_t mark) {
    return linesOf(webScreen().substr(mark));
}

// Whether a line is a question of the program's, asked again.
bool asks(const std::string& line, const char* prompt) {
    return trimmed(line).rfind(trimmed(prompt), 0) == 0;
}

// Why a question refused the word it was given, as the console keeps it for
// the run's last line; else, when no word reached it, `otherwise`.
std::string refusalOf(const Console& console, const char* otherwise) {
    return trimmed(console.refusal != nullptr ? console.refusal : otherwise);
}

// The words as the command line gives them, each whole: `words` holds
// `count` words, each ended by a NUL.
std::vector<std::string> wordsOf(const char* words, int count) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) {
        list.emplace_back(words);
        words += list.back().size() + 1;
    }
    return list;
}

// The name under which the program opens or writes a file answered `word`:
// without blanks and brackets around it, with its default extension.
std::string nameAnswered(const char* word) {
    std::string name(kNameSize, '\0');
    std::size_t length = std::strlen(word);
    if (length > kLongestLine) return word;
    takeAnswer(word, length, name.data());
    if (!addDefaultExtension(name.data())) return word;
    name.resize(std::strlen(name.c_str()));
    return name;
}

// A command line of words the caller's call holds, read as the program reads
// its own: the answers point into the words for as long as the run lasts.
struct Words {
    std::vector<std::string> words;
    std::vector<const char*> pointers;
    CommandLine line;

    explicit Words(std::vector<std::string> given) : words(std::move(given)) {
        for (const std::string& word : words) pointers.push_back(word.c_str());
        readCommandLine(line, static_cast<int>(pointers.size()), pointers.data());
    }
};

// A run's record on the heap, beside its words: it holds the names and lines,
// several pages. Its console is the one in use while it lives, as a whole
// run's is (runProgram), so that a fatal line names its picture.
struct WebRun {
    explicit WebRun(std::vector<std::string> given) : words(std::move(given)) {
        takeCommandLine(run.answers, words.line);
        useConsole(&run.console);
    }
    ~WebRun() { useConsole(nullptr); }
    WebRun(const WebRun&) = delete;
    WebRun& operator=(const WebRun&) = delete;
    Words words;
    Run run;
};

std::unique_ptr<WebRun> newRun(std::vector<std::string> words) {
    return std::unique_ptr<WebRun>(new (std::nothrow) WebRun(std::move(words)));
}

// The run's input asked for and its header read, as the run sequence does.
void openInput(Run& run) {
    Conversion& c = run.conversion;
    c.input.handle = askInputFile(run.console, run.answers, run.files);
    readHeader(c.input, c.geometry);
}

// The input's first questions as a quiet batch run asks them, the caller's
// file put under the name the program opens.
std::vector<std::string> quietWords(const char* name, const std::vector<std::string>& later) {
    std::vector<std::string> words = {"-q", "--batch", "--", name, kCheckOutput};
    words.insert(words.end(), later.begin(), later.end());
    return words;
}

void putInput(const char* name, std::uint8_t* bytes, std::size_t size) {
    putWebFile(nameAnswered(name).c_str(), bytes, size);
}

// The header's fields and what the program derives from them.
void writeHeader(Json& json, const Conversion& c) {
    const HeaderFields h = inputHeaderFields(c.input);
    const PictureGeometry& g = c.geometry;
    json.open('{');
    json.key("width").number(static_cast<double>(h.xMax) - h.xMin + 1);
    json.key("height").number(static_cast<double>(h.yMax) - h.yMin + 1);
    json.key("bitsPerPixel").number(h.bitsPerPixel);
    json.key("planes").number(g.planeCount);
    json.key("colors").number(g.colorCount == kTrueColorCount ? 16777216.0 : g.colorCount);
    json.key("trueColor").boolean(pixelLayoutOf(g) == PixelLayout::trueColor);
    json.key("version").number(h.version);
    json.key("xMin").number(h.xMin).key("yMin").number(h.yMin);
    json.key("xMax").number(h.xMax).key("yMax").number(h.yMax);
    json.key("horizontalResolution").number(h.horizontalResolution);
    json.key("verticalResolution").number(h.verticalResolution);
    json.key("bytesPerPlaneLine").number(h.bytesPerPlaneLine);
    json.key("paletteInfo").number(h.paletteInfo);
    json.close('}');
}

// A help line of the option list: the word, then its description.
void writeOption(Json& json, const std::string& line) {
    const std::string text = trimmed(line);
    const std::size_t wordEnd = text.find(' ');
    json.open('{');
    json.key("word").string(text.substr(0, wordEnd));
    json.key("description").string(wordEnd == std::string::npos ? "" : trimmed(text.substr(wordEnd)));
    json.close('}');
}

// The reasons on standard error, one a line, as the page shows them.
void writeReasons(Json& json) {
    json.key("reason").open('[');
    for (const std::string& line : linesOf(webErrors())) json.string(line);
    json.close(']');
}

void writeCheck(Json& json, const std::string& message) {
    json.key("ok").boolean(message.empty());
    json.key("message").string(message);
}

// The picture of `name` read as the program reads its input: the header and
// the line geometry, or the program's refusal of them.
struct ReadPicture {
    Conversion conversion;
    HeaderFields header;
    bool refused = false;
};

std::unique_ptr<ReadPicture> readPicture(const char* name) {
    std::unique_ptr<ReadPicture> picture(new (std::nothrow) ReadPicture);
    if (picture == nullptr) return picture;
    Conversion& c = picture->conversion;
    c.input.handle = platform.openForReading(nameAnswered(name).c_str());
    try {
        readHeader(c.input, c.geometry);
        rejectInvalidHeader(c.input, c.geometry);
        picture->header = inputHeaderFields(c.input);
        HeaderFields widened = picture->header;
        deriveLineGeometry(widened, c.geometry, c.outputLine);
    } catch (const ProgramExit&) {
        picture->refused = true;
    }
    return picture;
}

// The last line the screen showed: the message of a run that ended without
// its output (a refusal, or "File OK").
std::string lastLineShown() {
    std::vector<std::string> lines = linesSince(0);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!trimmed(*line).empty()) return trimmed(*line);
    }
    return "";
}

}  // namespace

extern "C" {

// The picture as the program describes it: its line, the header, and the
// options it offers, with their descriptions.
int kestrane_describe(std::uint8_t* bytes, std::size_t size, const char* name) {
    startCall();
    putInput(name, bytes, size);
    std::unique_ptr<WebRun> web = newRun({"--batch", "--", name});
    if (web == nullptr) return kExitFailure;
    Run& run = web->run;
    Json json;
    json.open('{');
    int status = kExitSuccess;
    std::size_t mark = 0;
    try {
        openInput(run);
        mark = webScreen().size();
        describePicture(run.answers, run.conversion.geometry, run.files.inputName);
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    std::vector<std::string> lines = linesSince(mark);
    std::string message;
    json.key("options").open('[');
    if (status == kExitSuccess) {
        bool listing = false;
        for (const std::string& line : lines) {
            if (message.empty()) message = trimmed(line);
            if (line == kCtrlCToExit) listing = false;
            if (listing) writeOption(json, line);
            if (line == kDitherOptionsAre) listing = true;
        }
    } else {
        for (const std::string& line : lines) {
            if (!trimmed(line).empty() && !asks(line, kInputQuestion)) message = trimmed(line);
        }
    }
    json.close(']');
    const Conversion& c = run.conversion;
    if (status == kExitSuccess && c.geometry.colorCount == 0) status = kExitFailure;  // not a picture
    json.key("status").number(status);
    json.key("message").string(message);
    json.key("header");
    if (status == kExitSuccess) {
        writeHeader(json, c);
    } else {
        json.null();
    }
    writeReasons(json);
    json.close('}');
    if (c.input.handle != kNoFile) platform.closeFile(c.input.handle);
    resultJson = json.text();
    return status;
}

// One whole run: `words` (`count` of them, each ended by a NUL) after the
// switches "--batch -y --"; the input's bytes under the name of the first
// word, the output under the second's.
int kestrane_convert(std::uint8_t* bytes, std::size_t size, const char* words, int count) {
    startCall();
    std::vector<std::string> given = wordsOf(words, count);
    if (given.size() < 2) {
        std::free(bytes);
        return kExitFailure;
    }
    putInput(given[0].c_str(), bytes, size);
    std::vector<std::string> line = {"--batch", "-y", "--"};
    line.insert(line.end(), given.begin(), given.end());
    // The expansion reads its lines twice: once for the gray picture, once to enlarge it.
    const std::string option = given.size() > 2 ? trimmed(given[2]) : "";
    const bool expands = option.size() == 2 && toUpper(option[0]) == 'E';
    expectWebPasses(expands ? 2 : 1);
    const Words commandLine(line);
    const int status = refuseCommandLine(commandLine.line) ? kExitFailure : runProgram(commandLine.line);

    const std::string outputName = nameAnswered(given[1].c_str());
    const std::uint8_t* output = nullptr;
    std::size_t outputSize = 0;
    bool fromCaller = true;
    const bool written = findWebFile(outputName.c_str(), output, outputSize, fromCaller) && !fromCaller;
    Json json;
    json.open('{');
    json.key("status").number(status);
    json.key("commandLine").open('[');
    for (const std::string& word : line) json.string(word);
    json.close(']');
    json.key("outputName").string(outputName);
    json.key("written").boolean(written && status == kExitSuccess);
    json.key("stdout").string(webScreen());
    json.key("stderr").string(webErrors());
    json.key("message").string(written && status == kExitSuccess ? "" : lastLineShown());
    json.close('}');
    resultJson = json.text();
    if (written && status == kExitSuccess) {
        resultBytes = const_cast<std::uint8_t*>(output);
        resultSize = outputSize;
    }
    return status;
}

// The factor's text as the expansion's question takes it; with a picture
// (`bytes` not null) its size is checked too.
int kestrane_check_factor(const char* text, std::uint8_t* bytes, std::size_t size, const char* name) {
    startCall();
    std::uint32_t lineBits = 16;
    std::uint32_t lineCount = 1;
    if (bytes != nullptr) {
        putInput(name, bytes, size);
        std::unique_ptr<ReadPicture> picture = readPicture(name);
        if (picture != nullptr && !picture->refused) {
            lineBits = picture->conversion.geometry.lineBits;
            lineCount = picture->conversion.geometry.lineCount;
        }
        if (picture != nullptr) platform.closeFile(picture->conversion.input.handle);
    }
    std::unique_ptr<WebRun> web = newRun(quietWords("input", {"EB", text}));
    if (web == nullptr) return kExitFailure;
    Run& run = web->run;
    std::string message;
    try {
        askExpansionFactor(run.console, run.answers, lineBits, lineCount);
    } catch (const ProgramExit&) {
        // No word at all: the question itself, as the dialogue asks it.
        message = refusalOf(run.console, kFactorQuestion);
    }
    Json json;
    json.open('{');
    writeCheck(json, message);
    json.close('}');
    resultJson = json.text();
    return message.empty() ? kExitSuccess : kExitFailure;
}

// The five numbers of the raster import, each as its question takes it, then
// the whole layout against the file when there is one (`bytes` not null).
int kestrane_check_raster(const char* numbers, std::uint8_t* bytes, std::size_t size, const char* name) {
    startCall();
    if (bytes != nullptr) putInput(name, bytes, size);
    std::vector<std::string> later = wordsOf(numbers, static_cast<int>(layoutQuestions.size()));
    later.insert(later.begin(), "QVF");
    std::unique_ptr<WebRun> web = newRun(quietWords("input", later));
    if (web == nullptr) return kExitFailure;
    Run& run = web->run;
    std::string message;
    int field = -1;
    RasterLayout layout;
    try {
        layout = askRasterLayout(run.console, run.answers);
    } catch (const ProgramExit&) {
        // The question each word went to, in turn; an empty one, as an empty line, has no input.
        field = run.answers.laterTaken - 1;
        message = refusalOf(run.console, kNoInput);
    }
    if (message.empty() && bytes != nullptr) {
        InputStream& input = run.conversion.input;
        input.handle = platform.openForReading(nameAnswered(name).c_str());
        const std::size_t mark = webScreen().size();
        try {
            checkRasterLayout(input, layout);
        } catch (const ProgramExit&) {
            std::vector<std::string> lines = linesSince(mark);
            message = lines.empty() ? "" : trimmed(lines[0]);
            // The line's bytes are the fifth number; the lines, the fourth.
            field = message == trimmed(kLineTooShort.text) ? 4 : 3;
        }
        if (input.handle != kNoFile) platform.closeFile(input.handle);
    }
    Json json;
    json.open('{');
    writeCheck(json, message);
    json.key("field").number(field);
    json.close('}');
    resultJson = json.text();
    return message.empty() ? kExitSuccess : kExitFailure;
}

// The option word as the option question takes it for this picture, and the
// preparation that follows it: its refusals, and "File OK" for a picture that
// the option would write unchanged.
int kestrane_check_option(std::uint8_t* bytes, std::size_t size, const char* name, const char* word) {
    startCall();
    putInput(name, bytes, size);
    std::unique_ptr<WebRun> web = newRun(quietWords(name, {word}));
    if (web == nullptr) return kExitFailure;
    Run& run = web->run;
    Conversion& c = run.conversion;
    std::string message;
    std::size_t mark = 0;
    bool asking = false;
    try {
        openInput(run);
        c.output.handle = askOutputFile(run.console, run.answers, run.files, c.input.handle);
        c.workSegment = allocateWorkSegment();
        mark = webScreen().size();
        asking = true;
        run.option = askOption(run.console, run.answers, c.geometry, run.files.inputName);
        c.settings = jobSettingsFor(run.option);
        run.dithering = ditherSettingsFor(run.option);
        asking = false;
        mark = webScreen().size();
        if (run.option.conversion != ConversionKind::rasterImport) prepareConversion(run);
    } catch (const ProgramExit&) {
        std::vector<std::string> lines = linesSince(mark);
        if (asking) {
            message = refusalOf(run.console, kOptionQuestion);
        } else {
            for (const std::string& line : lines) {
                if (message.empty() && !trimmed(line).empty()) message = trimmed(line);
            }
        }
    }
    if (c.workSegment != nullptr) platform.releaseBlock(c.workSegment);
    if (c.graySegment != nullptr) platform.releaseBlock(c.graySegment);
    Json json;
    json.open('{');
    writeCheck(json, message);
    writeReasons(json);
    json.close('}');
    resultJson = json.text();
    return message.empty() ? kExitSuccess : kExitFailure;
}

// Lines `first` to `first + count - 1`, every `step`-th of them, and of each
// every `step`-th pixel from `firstColumn` on, `columns` of the line's (0: to
// its end), decoded by the program's decoder and shown in colour.
int kestrane_preview(std::uint8_t* bytes, std::size_t size, std::uint32_t first, std::uint32_t count,
                     std::uint32_t step, std::uint32_t firstColumn, std::uint32_t columns) {
    startCall();
    const char* name = "preview.QVF";
    putInput(name, bytes, size);
    std::unique_ptr<ReadPicture> picture = readPicture(name);
    if (picture == nullptr) return kExitFailure;
    Conversion& c = picture->conversion;
    const PictureGeometry& g = c.geometry;
    std::string message;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (step == 0) step = 1;
    std::uint8_t* block = nullptr;
    try {
        if (picture->refused) throw ProgramExit{kExitFailure};
        LineColors colors;
        colors.hasPalette = pictureColors(picture->header, g, c.input, colors.rgb);
        if (first > g.lineCount) first = g.lineCount;
        if (count > g.lineCount - first) count = g.lineCount - first;
        if (firstColumn > g.width) firstColumn = g.width;
        if (columns == 0 || columns > g.width - firstColumn) columns = g.width - firstColumn;
        width = (columns + step - 1) / step;
        height = (count + step - 1) / step;
        // Counted in 64 bits: the pixels of the largest picture pass the 32 bits of a size here.
        const std::uint64_t bytesShown = std::uint64_t{width} * height * 4;
        if (bytesShown > kLargestPreview) failWith(kNotEnoughMemory);
        resultSize = static_cast<std::size_t>(bytesShown);
        resultBytes = static_cast<std::uint8_t*>(std::malloc(resultSize == 0 ? 1 : resultSize));
        resultOwned = true;
        block = allocateWorkSegment();
        if (resultBytes == nullptr) failWith(kNotEnoughMemory);
        startInputLines(c.input);
        std::uint8_t* row = resultBytes;
        for (std::uint32_t line = 0; line < first + count; ++line) {
            decodeLine(c.input, g, block);
            if (line < first || (line - first) % step != 0) continue;
            lineColors(colors, g, block, firstColumn, width, step, row);
            row += std::size_t{width} * 4;
        }
    } catch (const ProgramExit&) {
        message = lastLineShown();
        releaseResult();
        width = height = 0;
    }
    if (block != nullptr) platform.releaseBlock(block);
    if (c.input.handle != kNoFile) platform.closeFile(c.input.handle);
    Json json;
    json.open('{');
    json.key("status").number(message.empty() ? kExitSuccess : kExitFailure);
    json.key("message").string(message);
    json.key("width").number(width).key("height").number(height);
    json.key("pictureWidth").number(g.width).key("pictureHeight").number(g.lineCount);
    writeReasons(json);
    json.close('}');
    resultJson = json.text();
    return message.empty() ? kExitSuccess : kExitFailure;
}

// A true-colour picture file of `width` x `height` pixels from red, green,
// blue and alpha bytes, each pixel laid over white, through the program's
// encoder: each line its red, green and blue plane lines. The pixels are
// `rgba`, or with nullptr the caller's reader's, a strip of lines at a time.
int kestrane_import_rgba(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
    startCall();
    std::string message;
    std::unique_ptr<Conversion> conversion(new (std::nothrow) Conversion);
    if (conversion == nullptr) return kExitFailure;
    Conversion& c = *conversion;
    // Three plane lines, each made even, in one work block; the header's last line 65,535.
    const std::uint32_t stride = width + (width & 1);
    std::uint8_t* strip = nullptr;  // the reader's lines, when the caller gives no pixels
    try {
        if (width == 0 || height == 0) failWith(FatalMessage{kZeroInput, Subject::none});
        if (3 * stride >= kWorkSegmentSize || height > kLargestWord + 1) failWith(kFileTooBig);
        c.workSegment = allocateWorkSegment();
        c.output.handle = platform.createFile(kImportName);
        if (c.output.handle == kNoFile) failWith(kFailureCreatingFile);
        HeaderFields header = newPictureHeader();
        header.version = kVersionWithPalette;
        header.bitsPerPixel = 8;
        header.planeCount = 3;
        header.xMax = static_cast<std::uint16_t>(width - 1);
        header.yMax = static_cast<std::uint16_t>(height - 1);
        header.horizontalResolution = header.verticalResolution = kImportResolution;
        header.bytesPerPlaneLine = static_cast<std::uint16_t>(stride);
        header.paletteInfo = kColorPalette;
        startOutputLines(c.output, header);
        c.outputLine.planeCount = 3;
        c.outputLine.bytesPerPlaneLine = stride;
        std::uint8_t* planes = c.workSegment;
        std::memset(planes, 0xFF, 3 * stride);  // the byte that makes an odd line even is white
        const auto stripLines =
            static_cast<std::uint32_t>(std::max<std::size_t>(1, kImportStripBytes / (std::size_t{width} * 4)));
        if (rgba == nullptr) {
            strip = static_cast<std::uint8_t*>(std::malloc(std::size_t{stripLines} * width * 4));
            if (strip == nullptr) failWith(kNotEnoughMemory);
        }
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* pixel = nullptr;
            if (rgba != nullptr) {
                pixel = rgba + std::size_t{y} * width * 4;
            } else {
                const std::uint32_t inStrip = y % stripLines;
                if (inStrip == 0) readWebPixels(y, std::min(stripLines, height - y), strip);
                pixel = strip + std::size_t{inStrip} * width * 4;
            }
            for (std::uint32_t x = 0; x < width; ++x, pixel += 4) {
                const std::uint32_t alpha = pixel[3];
                for (std::uint32_t channel = 0; channel < 3; ++channel) {
                    const std::uint32_t over = alpha * pixel[channel] + (255 - alpha) * 255;
                    planes[channel * stride + x] = static_cast<std::uint8_t>((over + 127) / 255);
                }
            }
            encodeLine(c.output, c.outputLine, planes);
            reportLinesDone(y + 1, height);
        }
        flushOutput(c.output);
        closeOutputFile(c.output.handle);
    } catch (const ProgramExit&) {
        message = lastLineShown();
        if (message.empty()) message = trimmed(kNotEnoughMemory.text);
    }
    std::free(rgba);
    std::free(strip);
    if (c.output.handle != kNoFile) platform.closeFile(c.output.handle);
    if (c.workSegment != nullptr) platform.releaseBlock(c.workSegment);
    const std::uint8_t* output = nullptr;
    std::size_t outputSize = 0;
    bool fromCaller = false;
    if (message.empty() && findWebFile(kImportName, output, outputSize, fromCaller)) {
        resultBytes = const_cast<std::uint8_t*>(output);
        resultSize = outputSize;
    }
    Json json;
    json.open('{');
    json.key("status").number(message.empty() ? kExitSuccess : kExitFailure);
    json.key("message").string(message);
    json.close('}');
    resultJson = json.text();
    return message.empty() ? kExitSuccess : kExitFailure;
}

const char* kestrane_result_json() {
    return resultJson.c_str();
}

const std::uint8_t* kestrane_result_bytes() {
    return resultBytes;
}

std::size_t kestrane_result_size() {
    return resultSize;
}

// Everything the last call left, given back.
void kestrane_release() {
    releaseResult();
    resultJson.clear();
    resetWebWorld();
}

}  // extern "C"
