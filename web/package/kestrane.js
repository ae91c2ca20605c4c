// Kestrane as a JavaScript module: the console program's own conversions,
// checks and decoder, compiled to WebAssembly, taking and giving bytes.
// Every call is synchronous and starts from nothing: no file, answer or
// message of one call reaches the next. A conversion is a whole run of the
// program with every answer a command-line word (`--batch -y -- INPUT OUTPUT
// OPTION [WORDS]`), its files held in memory.

import createKestraneCore from "./kestrane-core.js";

const isNode = typeof process === "object" && typeof process.versions?.node === "string";
const encoder = new TextEncoder();
const allLines = 0xffffffff;
// An instance whose memory a call grew past this is replaced by a new one,
// so that the memory of a large picture is given back once it is done.
const memoryKept = 64 * 1024 * 1024;

async function wasmBytesFromFile(url) {
    const { readFile } = await import("node:fs/promises");
    return readFile(url);
}

// The compiled module: from the bytes given, else from the file beside this
// one (or where locateFile or wasmUrl says), fetched or read.
async function compileModule(options) {
    if (options.wasmModule instanceof WebAssembly.Module) return options.wasmModule;
    if (options.wasmBinary) return WebAssembly.compile(options.wasmBinary);
    const url = options.wasmUrl
        ? new URL(options.wasmUrl, import.meta.url)
        : new URL(options.locateFile ? options.locateFile("kestrane.wasm", "") : "kestrane.wasm", import.meta.url);
    if (url.protocol === "file:" && isNode) return WebAssembly.compile(await wasmBytesFromFile(url));
    const response = await fetch(url, { credentials: "same-origin" });
    if (!response.ok) throw new Error(`kestrane: cannot load ${url}: ${response.status}`);
    if (typeof WebAssembly.compileStreaming === "function" &&
        response.headers.get("Content-Type")?.startsWith("application/wasm")) {
        return WebAssembly.compileStreaming(response);
    }
    return WebAssembly.compile(await response.arrayBuffer());
}

// A new instance of the compiled module; synchronous once the module is compiled.
function instantiate(compiled) {
    const core = {
        print() {},
        printErr() {},
        // An end of the program's own is an exception here, never the end of the process.
        quit(status, toThrow) {
            throw toThrow;
        },
        instantiateWasm(imports, receive) {
            receive(new WebAssembly.Instance(compiled, imports), compiled);
            return {};
        },
    };
    createKestraneCore(core);
    if (typeof core._kestrane_describe !== "function" || !core.asm) {
        throw new Error("kestrane: the WebAssembly module did not start");
    }
    return core;
}

// Words for the program, each ended by a NUL, one after another.
function words(list) {
    const parts = list.map((word) => encoder.encode(`${word}\0`));
    const joined = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) {
        joined.set(part, at);
        at += part.length;
    }
    return joined;
}

// A name without its folders and its extension.
function stem(name) {
    const base = String(name).split("/").pop();
    const dot = base.lastIndexOf(".");
    return dot > 0 ? base.slice(0, dot) : base;
}

const kUnnamed = "picture.QVF";

export async function load(options = {}) {
    const compiled = await compileModule(options);
    let core = instantiate(compiled);
    let lastMemory = core.HEAPU8.length;

    // Bytes into the instance's memory, owned by the call they are handed to.
    function copyIn(bytes) {
        const size = bytes.length;
        const pointer = core._malloc(Math.max(size, 1));
        if (pointer === 0) throw new Error("kestrane: not enough memory for the input");
        core.HEAPU8.set(bytes, pointer);
        return pointer;
    }

    // One call of an export: its arguments made, its JSON answer and bytes
    // copied out, everything given back. A call that traps leaves a broken
    // instance: the next call gets a new one.
    function call(name, makeArguments, { withBytes = false } = {}) {
        const borrowed = [];
        const keep = (pointer) => {
            borrowed.push(pointer);
            return pointer;
        };
        const bytesOf = (bytes) => copyIn(bytes);
        const textOf = (text) => keep(copyIn(encoder.encode(`${text}\0`)));
        const listOf = (list) => keep(copyIn(words(list)));
        try {
            const args = makeArguments({ bytesOf, textOf, listOf });
            core[name](...args);
            const answer = JSON.parse(core.UTF8ToString(core._kestrane_result_json()));
            if (withBytes) {
                const pointer = core._kestrane_result_bytes();
                const size = core._kestrane_result_size();
                answer.bytes = pointer === 0 ? null : core.HEAPU8.slice(pointer, pointer + size);
            }
            core._kestrane_release();
            for (const pointer of borrowed) core._free(pointer);
            lastMemory = core.HEAPU8.length;
            if (lastMemory > memoryKept) core = instantiate(compiled);
            return answer;
        } catch (error) {
            core = instantiate(compiled);
            throw error;
        }
    }

    // The name is what the program's messages call the picture; a caller
    // that has none gets the program's words about "picture.QVF".
    function describe(bytes, name = kUnnamed) {
        return call("_kestrane_describe", ({ bytesOf, textOf }) => [bytesOf(bytes), bytes.length, textOf(name)]);
    }

    function checkFactor(text, bytes, name = "input.QVF") {
        return call("_kestrane_check_factor", ({ bytesOf, textOf }) =>
            bytes ? [textOf(text), bytesOf(bytes), bytes.length, textOf(name)] : [textOf(text), 0, 0, 0]);
    }

    function checkRaster(numbers, bytes, name = "input.raw") {
        const five = Array.from({ length: 5 }, (_, i) => String(numbers?.[i] ?? ""));
        return call("_kestrane_check_raster", ({ bytesOf, textOf, listOf }) =>
            bytes ? [listOf(five), bytesOf(bytes), bytes.length, textOf(name)] : [listOf(five), 0, 0, 0]);
    }

    function checkOption(bytes, name, word) {
        return call("_kestrane_check_option", ({ bytesOf, textOf }) =>
            [bytesOf(bytes), bytes.length, textOf(name), textOf(word)]);
    }

    // convert(bytes, option, settings) or convert(bytes, name, option, settings).
    function convert(bytes, ...words) {
        const named = typeof words[1] === "string";
        const [name, option, settings = {}] = named ? words : [words[1]?.name ?? kUnnamed, words[0], words[1]];
        const { factor, raster, onProgress } = settings;
        const outputName = settings.outputName ?? `${stem(name)}-${option}.QVF`;
        const given = [name, outputName, option];
        if (factor !== undefined && factor !== null) given.push(String(factor));
        if (raster) given.push(...Array.from(raster, String));
        core.onLinesDone = onProgress ? (done, total) => onProgress(done, total) : undefined;
        try {
            const answer = call("_kestrane_convert", ({ bytesOf, listOf }) =>
                [bytesOf(bytes), bytes.length, listOf(given), given.length], { withBytes: true });
            return {
                status: answer.status,
                output: answer.written ? answer.bytes : null,
                stdout: answer.stdout,
                stderr: answer.stderr,
                message: answer.message,
                outputName: answer.outputName,
                commandLine: answer.commandLine,
            };
        } finally {
            core.onLinesDone = undefined;
        }
    }

    function preview(bytes, settings = {}) {
        const { firstLine = 0, lineCount = allLines, step = 1, firstColumn = 0, columnCount = 0 } = settings;
        const count = Math.min(lineCount, allLines);
        const answer = call("_kestrane_preview", ({ bytesOf }) =>
            [bytesOf(bytes), bytes.length, firstLine, count, Math.max(1, step), firstColumn, columnCount],
            { withBytes: true });
        const rgba = answer.bytes ? new Uint8ClampedArray(answer.bytes.buffer) : new Uint8ClampedArray(0);
        return {
            status: answer.status,
            message: answer.message,
            width: answer.width,
            height: answer.height,
            pictureWidth: answer.pictureWidth,
            pictureHeight: answer.pictureHeight,
            rgba,
        };
    }

    // rgba: the pixels, or a reader `(firstLine, lineCount, into)` that writes
    // those lines into the array it is given, a strip at a time, so that a
    // large picture's pixels are never all held in the instance.
    function importRgba(rgba, width, height) {
        const reader = typeof rgba === "function" ? rgba : null;
        if (!reader && rgba.length < width * height * 4) {
            throw new RangeError("kestrane: fewer bytes than width x height x 4");
        }
        core.onImportLines = reader
            ? (first, count, pointer) => reader(first, count, core.HEAPU8.subarray(pointer, pointer + count * width * 4))
            : undefined;
        try {
            const answer = call("_kestrane_import_rgba", ({ bytesOf }) =>
                [reader ? 0 : bytesOf(rgba.subarray(0, width * height * 4)), width, height], { withBytes: true });
            return { status: answer.status, output: answer.status === 0 ? answer.bytes : null, message: answer.message };
        } finally {
            core.onImportLines = undefined;
        }
    }

    // The memory of the instance at the end of the last call: what it needed.
    function memoryBytes() {
        return lastMemory;
    }

    return { describe, checkFactor, checkRaster, checkOption, convert, preview, importRgba, memoryBytes };
}
