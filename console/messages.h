// Every text the program shows the user, once: messages (printed with a line
// break), prompts and pieces (printed without). Each is named by what it says.
// The option words' help lines stand in the option vocabulary, the one table
// that the help, the description and the dialogue all read.
#pragma once

#include "console/console.h"

// A message that ends the run (failWith), with what it is about: its line on
// standard error names the input, the output or neither.
struct FatalMessage {
    const char* text;
    Subject about;
};

// The program's name, as its lines on standard error begin.
constexpr const char* kProgramName = "kestrane";
// Why a command line is refused before the banner, on standard error.
constexpr const char* kUnknownSwitch = "unknown switch (see kestrane --help)";
constexpr const char* kYesWithNoClobber = "-y and -n cannot be given together";
// Why an option word is refused, on standard error, when no other answer can come.
constexpr const char* kNotAnOption = "not an option (see kestrane --help)";

// The banner and the help; the version is the build's.
constexpr const char* kBannerVersion = "  Version " KESTRANE_VERSION;
constexpr const char* kVersionLine = "Kestrane " KESTRANE_VERSION;
constexpr const char* kBannerAbout =
    "  This program converts a color Brightleaf (R) picture file to dithered b/w\n"
    "  and resizes cutouts to a word boundary, performed previously by Cropwise.";
constexpr const char* kBannerHint = "  Enter a ? for command line information.";
// What `--help` adds after the options: the switches and the exit statuses.
constexpr const char* kCommandLineHelp =
    "  Switches, anywhere before --:\n"
    "          -y, --yes         overwrite every existing output without asking\n"
    "          -n, --no-clobber  never overwrite: an existing output ends the run\n"
    "          --batch           read no answer from the keyboard: a question that\n"
    "                            no word answers ends the run\n"
    "          -q, --quiet       show only refusals, errors and questions that read a key\n"
    "          --write-unchanged write a picture that needs no change (File OK) as it is\n"
    "          -h, --help        this help;  --version  the version\n"
    "  Words after the option answer the expansion factor (EB, ES, ET) or the\n"
    "  five numbers of the raster import (QVF). A name of - stands for standard\n"
    "  input or standard output.\n"
    "  Exit status: 0 after a conversion, \"File OK\" or Ctrl-C at a question;\n"
    "  1 after an error, or when a question gets no answer;";
constexpr const char* kUsage =
    "  Kestrane [input file] [output file] [dither]\n"
    "       where dither can be:";

// The file questions.
constexpr const char* kInputQuestion = "  Enter name of file to convert (.QVF):  ";
constexpr const char* kOutputQuestion = "  Enter name of output file (.QVF):  ";
constexpr const char* kEnterAFilename = "  Enter Ctrl-C to quit, else a filename:  ";
constexpr const char* kOverwriteQuestion = "  File already exists.  Overwrite(y/n)?  ";
constexpr FatalMessage kNotOverwritten{"  Output file exists; not overwritten.", Subject::output};
constexpr FatalMessage kCannotOpenThatFilename{"  Cannot open that filename.", Subject::input};
constexpr const char* kTryAnotherFilename = "  Please try another filename or Ctrl-C to quit.";
constexpr const char* kNameTooLong = "  Name too long.";
constexpr const char* kTemporaryFile = "  Temporary file ";  // then the name
constexpr const char* kAlreadyExists = " already exists.";
constexpr const char* kRemoveItIfNoneRuns = "  Remove it if no conversion of that picture is running.";
constexpr const char* kConverting = "  Converting ";  // then the input's name
constexpr const char* kTo = " to ";                   // then the output's name

// The picture's description and the option question.
constexpr const char* kDescriptionIndent = "  ";  // then the input's name
constexpr const char* kIsNoPicture = " is not a Talvo compressed graphics file.";
constexpr const char* kIsA = " is a ";            // then the count of colours
constexpr const char* kTwentyFourBit = "24-bit";  // where a true-colour picture's count stands
constexpr const char* kColorPicture = " color picture.";
constexpr const char* kDitherOptionsAre = "  Dither options are:";
constexpr const char* kCtrlCToExit = "          Ctrl-C to exit program.";
constexpr const char* kOptionQuestion = "  Enter dither pattern to use:  ";
constexpr const char* kYouMayQuit = "  You may quit by entering Ctrl-C.";
constexpr FatalMessage kNotBlackAndWhite{"  Input file not black and white.", Subject::input};

// The expansion factor.
constexpr const char* kFactorExplanation =
    "  Enter the expansion factor.  Decimal fractions are supported.\n"
    "  Example:  Output resolution of 300 for laser printer is divided by input\n"
    "  resolution of screen at 75 dpi giving an expansion factor of 4.";
constexpr const char* kFactorQuestion = "  Enter a number > 1.00 and < 10:  ";
constexpr const char* kLessThanOne = "  Input is less than 1.";
constexpr const char* kNonNumeric = "  Non-numeric input.";
constexpr const char* kGreaterThanLimit = "  Input greater than 9.99.";
constexpr const char* kRoundsToOne = "  Input equals or rounds to 1.  No resize requested.";
constexpr const char* kExpandedTooLarge = "  Expanded picture too large.";

// The raster layout.
constexpr const char* kBitsPerPixelQuestion = "  Enter # bits per pixel:  ";
constexpr const char* kPlanesQuestion = "  Enter # planes per scan line:  ";
constexpr const char* kPixelsQuestion = "  Enter # pixels per scan line:  ";
constexpr const char* kLinesQuestion = "  Enter # scan lines:  ";
constexpr const char* kBytesPerLineQuestion = "  Enter # bytes per plane per line:  ";
constexpr const char* kNoInput = "  No input.";
constexpr const char* kAboveLargestWord = "  Input exceeds 65,535 (64k) which is inappropriate.";
constexpr const char* kZeroInput = "  Cannot process an input of 0.";
constexpr FatalMessage kLineTooShort{"  Bits*Planes*Pixels > Bytes per line*Planes.", Subject::input};
constexpr FatalMessage kFileTooShort{"  Input parameters exceed file size.", Subject::input};

// The ends of a run.
constexpr const char* kFileOk = "  File OK.  No output.";
constexpr FatalMessage kInvalidFormatHeader{"  Invalid format header.", Subject::input};
constexpr FatalMessage kFileTooBig{"  File too big.  Contact TALVO for help.", Subject::input};
constexpr FatalMessage kLayoutNotSupported{"  Picture layout not supported.", Subject::input};
constexpr FatalMessage kTooManyColors{"  Too many colors to convert to gray.", Subject::input};
constexpr FatalMessage kNotEnoughMemory{"  Not enough memory.", Subject::none};
constexpr FatalMessage kFailureReadingFile{"  Failure reading file.", Subject::input};
constexpr FatalMessage kFailureWritingToDisk{"  Failure writing to disk.", Subject::output};
constexpr FatalMessage kFailureCreatingFile{"  Failure creating file.", Subject::output};
constexpr FatalMessage kFailureRenamingFile{"  Failure renaming file.", Subject::output};
constexpr FatalMessage kFailureDeletingFile{"  Failure deleting file.", Subject::output};
