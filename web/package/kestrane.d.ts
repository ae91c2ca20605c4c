// The JavaScript module of Kestrane: the program's conversions, checks and
// decoder, compiled to WebAssembly. Every call is synchronous and shares no
// state with any other. Messages are the program's own lines, without the
// blanks that indent them at the console.

export interface LoadOptions {
    /** Where kestrane.wasm is, relative to this module; by default beside it. */
    wasmUrl?: string | URL;
    /** As emscripten's locateFile: the address of a file by its name. */
    locateFile?: (name: string, prefix: string) => string;
    /** The module's bytes, when the caller has them already. */
    wasmBinary?: ArrayBuffer | Uint8Array;
    /** The module compiled, for many instances of one compilation. */
    wasmModule?: WebAssembly.Module;
}

export interface PictureHeader {
    width: number;
    height: number;
    bitsPerPixel: number;
    planes: number;
    /** 2 .. 256, or 16777216 for true colour. */
    colors: number;
    trueColor: boolean;
    version: number;
    xMin: number;
    yMin: number;
    xMax: number;
    yMax: number;
    horizontalResolution: number;
    verticalResolution: number;
    bytesPerPlaneLine: number;
    paletteInfo: number;
}

export interface OfferedOption {
    /** The word to answer the option question with: "B", "EB", "QVF", … */
    word: string;
    /** Its line in the program's list: "Bayer with gamma correction". */
    description: string;
}

export interface Description {
    /** 0 for a picture the program converts, 1 otherwise. */
    status: number;
    /** "NAME is a 256 color picture.", "NAME is not a … file.", or a refusal. */
    message: string;
    header: PictureHeader | null;
    /** The options the program offers for this picture, in its order. */
    options: OfferedOption[];
    /** The program's lines on standard error, if any. */
    reason: string[];
}

export interface Check {
    ok: boolean;
    /** The program's refusal; empty when ok. */
    message: string;
}

export interface RasterCheck extends Check {
    /** The refused number, 0 .. 4 (bits, planes, pixels, lines, bytes per line); -1 when ok. */
    field: number;
}

export interface OptionCheck extends Check {
    reason: string[];
}

export interface ConvertSettings {
    /** The expansion factor of EB, ES and ET, as typed. */
    factor?: string | number;
    /** The five numbers of the raster import (option QVF), as typed. */
    raster?: Array<string | number>;
    /** The output's name in the run; by default the input's stem, "-", the option and ".QVF". */
    outputName?: string;
    /** Lines done of all, now and then during the run. */
    onProgress?: (done: number, total: number) => void;
}

export interface Conversion {
    /** The program's exit status: 0 after a conversion or "File OK", 1 after an error. */
    status: number;
    /** The picture written, or null when the run wrote none. */
    output: Uint8Array | null;
    /** What the console program would show, byte for byte. */
    stdout: string;
    /** What it would write to standard error. */
    stderr: string;
    /** The last line the program showed when it wrote nothing: its refusal. */
    message: string;
    /** The output's name as the program gave it (with its extension). */
    outputName: string;
    /** The whole command line of the run, for the console program. */
    commandLine: string[];
}

export interface PreviewSettings {
    firstLine?: number;
    lineCount?: number;
    /** Every step-th line and pixel: a reduced picture. */
    step?: number;
    firstColumn?: number;
    /** Columns of the line from firstColumn; 0 or absent: to its end. */
    columnCount?: number;
}

export interface Preview {
    status: number;
    message: string;
    width: number;
    height: number;
    pictureWidth: number;
    pictureHeight: number;
    /** width x height pixels of red, green, blue and alpha. */
    rgba: Uint8ClampedArray;
}

export interface Import {
    status: number;
    /** A true-colour picture file, or null when refused. */
    output: Uint8Array | null;
    message: string;
}

export interface Kestrane {
    /** `name` (default "picture.QVF") is what the program's messages call the picture. */
    describe(bytes: Uint8Array, name?: string): Description;
    /** With a picture, its size is checked too ("Expanded picture too large."). */
    checkFactor(text: string, bytes?: Uint8Array, name?: string): Check;
    /** With the raw file, the layout is checked against it too. */
    checkRaster(numbers: string[], bytes?: Uint8Array, name?: string): RasterCheck;
    /** The option question's answer for this picture, and the preparation's refusals. */
    checkOption(bytes: Uint8Array, name: string, word: string): OptionCheck;
    convert(bytes: Uint8Array, name: string, option: string, settings?: ConvertSettings): Conversion;
    /** The same run with the picture named by `settings.name`, else "picture.QVF". */
    convert(bytes: Uint8Array, option: string, settings?: ConvertSettings & { name?: string }): Conversion;
    preview(bytes: Uint8Array, settings?: PreviewSettings): Preview;
    /**
     * A true-colour picture file, each pixel laid over white; at most 21,844 x 65,536 pixels.
     * `rgba` is the pixels, or a reader that writes lines `firstLine` to `firstLine + lineCount - 1`
     * (`lineCount` x `width` x 4 bytes) into the array it is given, called a strip at a time, so
     * that a large picture is never held whole; what it throws, the call throws.
     */
    importRgba(rgba: Uint8Array | Uint8ClampedArray | ((firstLine: number, lineCount: number, into: Uint8Array) => void),
               width: number, height: number): Import;
    /** The bytes of memory the last call needed (its instance's memory at its end). */
    memoryBytes(): number;
}

export function load(options?: LoadOptions): Promise<Kestrane>;
