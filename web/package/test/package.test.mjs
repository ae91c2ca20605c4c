// The package against the console program: every test picture with every
// option the program offers for it, a raw import, and the refusals, each run
// through the module and through the built program with the same words in a
// folder of its own; the files, the console's bytes and the statuses must
// be the same. Then the checks, the preview and the import of colour pixels.
//
//   KESTRANE_PACKAGE=folder KESTRANE_PROGRAM=build/kestrane node --test web/package/test/
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const packageFolder = path.resolve(process.env.KESTRANE_PACKAGE ?? path.join(repository, "build-web/package"));
const program = path.resolve(process.env.KESTRANE_PROGRAM ?? path.join(repository, "build/kestrane"));
const fixtures = path.join(repository, "tests/fixtures");

const pictures = [
    ...readdirSync(fixtures).filter((name) => name.endsWith(".QVF")).sort().map((name) => path.join(fixtures, name)),
    path.join(repository, "samples/landscape.QVF"),
];

let kestrane;
let folder;

before(async () => {
    const { load } = await import(pathToFileURL(path.join(packageFolder, "kestrane.js")));
    kestrane = await load();
    folder = mkdtempSync(path.join(process.env.TMPDIR ?? tmpdir(), "kestrane-package-"));
});

after(() => rmSync(folder, { recursive: true, force: true }));

// The console program in a folder of its own, with the input under its name
// and the words the module's run reports: what it leaves and says.
function runProgram(name, bytes, commandLine, outputName) {
    const place = mkdtempSync(path.join(folder, "run-"));
    writeFileSync(path.join(place, name), bytes);
    const run = spawnSync(program, commandLine, { cwd: place, env: { ...process.env, KESTRANE_LEVEL: "portable" } });
    const output = path.join(place, outputName);
    const result = {
        status: run.status,
        stdout: run.stdout.toString(),
        stderr: run.stderr.toString(),
        output: existsSync(output) && outputName !== name ? readFileSync(output) : null,
        left: readdirSync(place).sort(),
    };
    rmSync(place, { recursive: true, force: true });
    return result;
}

// One conversion both ways; returns the module's result.
function expectSameRun(name, bytes, option, settings = {}) {
    const ours = kestrane.convert(bytes, name, option, settings);
    const theirs = runProgram(name, bytes, ours.commandLine, ours.outputName);
    const what = `${name} ${ours.commandLine.slice(4).join(" ")}`;
    assert.equal(ours.status, theirs.status, `${what}: status`);
    assert.equal(ours.stdout, theirs.stdout, `${what}: the console's bytes`);
    assert.equal(ours.stderr, theirs.stderr, `${what}: standard error`);
    if (theirs.output === null) {
        assert.equal(ours.output, null, `${what}: the program wrote nothing`);
    } else {
        assert.ok(ours.output, `${what}: the module wrote nothing`);
        assert.ok(Buffer.from(ours.output).equals(theirs.output), `${what}: the picture's bytes`);
    }
    return ours;
}

// A factor each expansion takes, and each refusal of the factor's question.
const factors = ["2.5"];
const refusedFactors = ["0.5", "1.04", "12", "x"];

describe("every test picture with every option the program offers", () => {
    for (const file of pictures) {
        test(path.basename(file), () => {
            const name = path.basename(file);
            const bytes = new Uint8Array(readFileSync(file));
            const description = kestrane.describe(bytes, name);
            assert.equal(description.status, 0, description.message);
            assert.ok(description.options.length > 0);
            // The description as the program shows it before its question.
            const shown = runProgram(name, bytes, ["--batch", "--", name, "out"], "out.QVF");
            assert.ok(shown.stdout.includes(`\n  ${description.message}\n  Dither options are:\n`), shown.stdout);
            for (const { word, description: line } of description.options) {
                assert.ok(shown.stdout.includes(`  ${word} `) && shown.stdout.includes(line), `${word} ${line}`);
                const expands = word.startsWith("E");
                for (const factor of expands ? factors : [undefined]) {
                    const run = expectSameRun(name, bytes, word, { factor });
                    // CG is offered for every colour picture, and refused above 16 colours.
                    const refused = word === "CG" && description.header.colors > 16;
                    assert.equal(run.status, refused ? 1 : 0, `${name} ${word}: ${run.message}`);
                }
            }
        });
    }
});

describe("the runs that end without a picture, as the program ends them", () => {
    const landscape = new Uint8Array(readFileSync(path.join(repository, "samples/landscape.QVF")));
    const blackAndWhite = new Uint8Array(readFileSync(path.join(fixtures, "b-bw-640x80.QVF")));
    const cases = [
        ["a cut picture", "cut.QVF", landscape.subarray(0, 5000), "B", {}],
        ["an empty file", "empty.QVF", new Uint8Array(0), "B", {}],
        ["a text file", "notes.txt", new TextEncoder().encode("not a picture\n".repeat(20)), "B", {}],
        ["an option for black and white on colour", "landscape.QVF", landscape, "EB", { factor: "2" }],
        ["too many colours for gray", "landscape.QVF", landscape, "CG", {}],
        ["a word that is no option", "landscape.QVF", landscape, "XYZ", {}],
        ["a picture that needs no widening", "b-bw-640x80.QVF", blackAndWhite, "R", {}],
        ...refusedFactors.map((factor) => [`the factor ${factor}`, "b-bw-640x80.QVF", blackAndWhite, "EB", { factor }]),
    ];
    for (const [what, name, bytes, option, settings] of cases) {
        test(what, () => {
            const run = expectSameRun(name, bytes, option, settings);
            assert.equal(run.output, null);
            assert.notEqual(run.message, "");
        });
    }
    test("a name with markup and blanks is the program's name", () => {
        expectSameRun("<img src=x onerror=alert(1)> a & b.QVF", landscape, "BU");
    });
});

describe("the calls without a name", () => {
    const blackAndWhite = new Uint8Array(readFileSync(path.join(fixtures, "b-bw-100x60.QVF")));
    test("describe and convert call the picture picture.QVF, as a named call with that name does", () => {
        assert.deepEqual(kestrane.describe(blackAndWhite), kestrane.describe(blackAndWhite, "picture.QVF"));
        const unnamed = kestrane.convert(blackAndWhite, "EB", { factor: "2.5" });
        const named = kestrane.convert(blackAndWhite, "picture.QVF", "EB", { factor: "2.5" });
        assert.equal(unnamed.status, 0);
        assert.deepEqual(unnamed, named);
        assert.deepEqual(kestrane.convert(blackAndWhite, "R", { name: "b.QVF" }), kestrane.convert(blackAndWhite, "b.QVF", "R"));
    });
});

describe("the raw import", () => {
    test("the raw lines of a picture become that picture again", () => {
        const name = "b-bw-640x80.QVF";
        const picture = new Uint8Array(readFileSync(path.join(fixtures, name)));
        const raw = kestrane.convert(picture, name, "U");
        assert.equal(raw.status, 0);
        const imported = expectSameRun("lines.raw", raw.output, "QVF", { raster: ["1", "1", "640", "80", "80"] });
        assert.equal(imported.status, 0);
        const again = kestrane.convert(imported.output, "again.QVF", "U");
        assert.ok(Buffer.from(again.output).equals(Buffer.from(raw.output)));
    });
    test("a layout larger than the file is refused as the program refuses it", () => {
        const run = expectSameRun("lines.raw", new Uint8Array(100), "QVF", { raster: ["1", "1", "640", "80", "80"] });
        assert.equal(run.output, null);
    });
});

describe("the checks of the page's fields, with the program's messages", () => {
    const blackAndWhite = new Uint8Array(readFileSync(path.join(fixtures, "b-bw-640x80.QVF")));
    test("each refused factor gives the message the program shows for it", () => {
        assert.deepEqual(kestrane.checkFactor("2.5"), { ok: true, message: "" });
        for (const factor of refusedFactors) {
            const check = kestrane.checkFactor(factor);
            assert.equal(check.ok, false, factor);
            const run = kestrane.convert(blackAndWhite, "b-bw-640x80.QVF", "EB", { factor });
            assert.ok(run.stdout.includes(`\n  ${check.message}\n`), `${factor}: ${check.message}`);
        }
        assert.equal(kestrane.checkFactor("").ok, false);
    });
    test("a factor too large for the picture is refused only with the picture", () => {
        const wide = new Uint8Array(readFileSync(path.join(fixtures, "b-bw-640x80.QVF")));
        assert.equal(kestrane.checkFactor("9.99").ok, true);
        const check = kestrane.checkFactor("9.99", wide, "b-bw-640x80.QVF");
        const run = kestrane.convert(wide, "b-bw-640x80.QVF", "EB", { factor: "9.99" });
        assert.equal(check.ok, run.status === 0);
        if (!check.ok) assert.ok(run.stdout.includes(check.message));
    });
    test("each raster number is checked at its own field", () => {
        assert.equal(kestrane.checkRaster(["1", "1", "640", "80", "80"]).ok, true);
        const refusals = [
            [["0", "1", "640", "80", "80"], 0],
            [["1", "x", "640", "80", "80"], 1],
            [["1", "1", "70000", "80", "80"], 2],
            [["1", "1", "640", "8O", "80"], 3],
            [["1", "1", "640", "80", "0"], 4],
        ];
        for (const [numbers, field] of refusals) {
            const check = kestrane.checkRaster(numbers);
            assert.equal(check.ok, false, numbers.join(" "));
            assert.equal(check.field, field, numbers.join(" "));
            const run = kestrane.convert(new Uint8Array(6400), "lines.raw", "QVF", { raster: numbers });
            assert.ok(run.stdout.includes(`  ${check.message}`), `${numbers.join(" ")}: ${check.message}`);
        }
        // An empty field: what the question says of an empty line.
        assert.deepEqual(kestrane.checkRaster(["1", "1", "640", " ", "80"]), { ok: false, message: "No input.", field: 3 });
        const short = kestrane.checkRaster(["1", "1", "640", "80", "80"], new Uint8Array(100), "lines.raw");
        assert.equal(short.ok, false);
        assert.equal(short.field, 3);
        const narrow = kestrane.checkRaster(["8", "1", "640", "80", "80"], new Uint8Array(6400), "lines.raw");
        assert.equal(narrow.ok, false);
        assert.equal(narrow.field, 4);
    });
    test("an option is checked for the picture as the option question checks it", () => {
        const landscape = new Uint8Array(readFileSync(path.join(repository, "samples/landscape.QVF")));
        assert.equal(kestrane.checkOption(landscape, "landscape.QVF", "b").ok, true);
        assert.equal(kestrane.checkOption(blackAndWhite, "b-bw-640x80.QVF", "EB").ok, true);
        for (const [word, settings] of [["EB", { factor: "2" }], ["CG", {}]]) {
            const check = kestrane.checkOption(landscape, "landscape.QVF", word);
            assert.equal(check.ok, false, word);
            const run = kestrane.convert(landscape, "landscape.QVF", word, settings);
            assert.ok(run.stdout.includes(`  ${check.message}\n`), `${word}: ${check.message}`);
        }
        assert.equal(kestrane.checkOption(landscape, "landscape.QVF", "XYZ").ok, false);
        const unchanged = kestrane.checkOption(blackAndWhite, "b-bw-640x80.QVF", "R");
        assert.equal(unchanged.ok, false);
        assert.equal(unchanged.message, "File OK.  No output.");
    });
});

// The raw lines of a picture (option U), plane after plane, as the program
// writes them: the pixels the preview must show.
function rawLines(bytes, name) {
    const run = kestrane.convert(bytes, name, "U");
    assert.equal(run.status, 0);
    return run.output;
}

describe("the preview, from the program's decoder", () => {
    // Each picture's colour of pixel x, from its line's raw plane lines (at(p)).
    const cases = [
        ["black and white: a 1 bit white, a 0 bit black", "a-bw-333x41.QVF", 1, (at, x) => {
            const bit = (at(0)[x >> 3] >> (7 - (x & 7))) & 1;
            return bit ? [255, 255, 255] : [0, 0, 0];
        }],
        ["16 colours in 4 planes: each pixel the header's colour of its value", "a-c16-100x60.QVF", 4, (at, x, bytes) => {
            let value = 0;
            for (let p = 0; p < 4; ++p) value |= ((at(p)[x >> 3] >> (7 - (x & 7))) & 1) << p;
            return [...bytes.subarray(16 + 3 * value, 19 + 3 * value)];
        }],
        ["true colour: each pixel its own three bytes", "a-rgb-101x40.QVF", 3, (at, x) => [0, 1, 2].map((c) => at(c)[x])],
    ];
    for (const [what, name, planeCount, colorOf] of cases) {
        test(what, () => {
            const bytes = new Uint8Array(readFileSync(path.join(fixtures, name)));
            const { width, height, rgba } = kestrane.preview(bytes);
            assert.deepEqual([width, height], [bytes[8] + 256 * bytes[9] + 1, bytes[10] + 256 * bytes[11] + 1]);
            const raw = rawLines(bytes, name);
            const planeBytes = raw.length / height / planeCount;
            for (let y = 0; y < height; ++y) {
                const at = (p) => raw.subarray((y * planeCount + p) * planeBytes, (y * planeCount + p + 1) * planeBytes);
                for (let x = 0; x < width; ++x) {
                    const pixel = [...rgba.subarray(4 * (y * width + x), 4 * (y * width + x) + 4)];
                    assert.deepEqual(pixel, [...colorOf(at, x, bytes), 255], `${name} ${x},${y}`);
                }
            }
        });
    }
    test("a 256-colour picture takes the palette at its end", () => {
        const name = "landscape.QVF";
        const bytes = new Uint8Array(readFileSync(path.join(repository, "samples", name)));
        const { width, rgba } = kestrane.preview(bytes, { firstLine: 10, lineCount: 1 });
        const raw = rawLines(bytes, name);
        const palette = bytes.subarray(bytes.length - 768);
        for (let x = 0; x < width; ++x) {
            const value = raw[10 * 320 + x];
            assert.deepEqual([...rgba.subarray(4 * x, 4 * x + 3)], [...palette.subarray(3 * value, 3 * value + 3)]);
        }
    });
    test("a step takes every step-th line and pixel, a part only its own", () => {
        const bytes = new Uint8Array(readFileSync(path.join(repository, "samples/landscape.QVF")));
        const whole = kestrane.preview(bytes);
        const reduced = kestrane.preview(bytes, { step: 3 });
        assert.deepEqual([reduced.width, reduced.height], [107, 67]);
        const part = kestrane.preview(bytes, { firstLine: 30, lineCount: 7, step: 2, firstColumn: 5, columnCount: 9 });
        assert.deepEqual([part.width, part.height], [5, 4]);
        for (const [view, step, x0, y0] of [[reduced, 3, 0, 0], [part, 2, 5, 30]]) {
            for (let y = 0; y < view.height; ++y) {
                for (let x = 0; x < view.width; ++x) {
                    const from = 4 * ((y0 + y * step) * whole.width + x0 + x * step);
                    const at = 4 * (y * view.width + x);
                    assert.deepEqual([...view.rgba.subarray(at, at + 4)], [...whole.rgba.subarray(from, from + 4)]);
                }
            }
        }
    });
    test("a whole picture too large for memory is refused, and shown reduced", () => {
        // 65,520 x 65,536 white pixels: 16 GB of colour pixels at full size.
        const width = 65520;
        const header = new Uint8Array(128);
        header.set([10, 5, 1, 1]);
        const words = [[8, width - 1], [10, 65535], [12, 75], [14, 75], [66, width / 8]];
        for (const [at, value] of words) header.set([value & 255, value >> 8], at);
        header[65] = 1;
        // Each line's 8,190 bytes of 0xFF: 136 runs of 60 and one of 30.
        const run = [];
        for (let i = 0; i < 136; ++i) run.push(0xc0 | 60, 0xff);
        run.push(0xc0 | 30, 0xff);
        const lines = new Uint8Array(run.length * 65536);
        for (let y = 0; y < 65536; ++y) lines.set(run, y * run.length);
        const picture = new Uint8Array(128 + lines.length);
        picture.set(header);
        picture.set(lines, 128);
        const whole = kestrane.preview(picture);
        assert.equal(whole.status, 1);
        assert.equal(whole.message, "Not enough memory.");
        const reduced = kestrane.preview(picture, { step: 64 });
        assert.equal(reduced.status, 0, reduced.message);
        assert.deepEqual([reduced.width, reduced.height], [1024, 1024]);
        assert.ok(reduced.rgba.every((value) => value === 255));
    });
    test("a cut picture is refused with the program's message", () => {
        const bytes = new Uint8Array(readFileSync(path.join(repository, "samples/landscape.QVF")));
        const view = kestrane.preview(bytes.subarray(0, 3000));
        assert.equal(view.status, 1);
        assert.equal(view.message, "Failure reading file.");
    });
});

describe("colour pixels into a true-colour picture", () => {
    test("each pixel laid over white, through the program's encoder", () => {
        const width = 3;
        const height = 2;
        const rgba = new Uint8Array([
            255, 0, 0, 255, 0, 0, 255, 0, 10, 20, 30, 128,
            1, 2, 3, 1, 200, 100, 50, 254, 0, 0, 0, 127,
        ]);
        const imported = kestrane.importRgba(rgba, width, height);
        assert.equal(imported.status, 0, imported.message);
        const description = kestrane.describe(imported.output, "imported.QVF");
        assert.equal(description.message, "imported.QVF is a 24-bit color picture.");
        assert.equal(description.header.width, 3);
        const over = (a, c) => Math.round((a * c + (255 - a) * 255) / 255);
        const { rgba: shown } = kestrane.preview(imported.output);
        for (let i = 0; i < width * height; ++i) {
            for (let c = 0; c < 3; ++c) assert.equal(shown[4 * i + c], over(rgba[4 * i + 3], rgba[4 * i + c]));
        }
        // The console program reads it as the module wrote it.
        expectSameRun("imported.QVF", imported.output, "B");

        // The same pixels from a reader, asked for every line once, in order.
        const asked = [];
        const read = kestrane.importRgba((first, count, into) => {
            asked.push([first, count]);
            into.set(rgba.subarray(first * width * 4, (first + count) * width * 4));
        }, width, height);
        assert.deepEqual(read, imported);
        assert.deepEqual(asked, [[0, 2]]);
        assert.throws(() => kestrane.importRgba(() => { throw new Error("no pixels"); }, width, height), /no pixels/);
        assert.equal(kestrane.importRgba(rgba, width, height).status, 0, "the next call works");
    });
    test("a reader is asked for strips of lines, the whole picture never at once", () => {
        const width = 3000;
        const height = 300;
        const rgba = Uint8Array.from({ length: width * height * 4 }, (_, i) => ((i >> 2) * 7 + (i & 3) * 50) & 255);
        const strips = [];
        const read = kestrane.importRgba((first, count, into) => {
            strips.push([first, count]);
            into.set(rgba.subarray(first * width * 4, (first + count) * width * 4));
        }, width, height);
        assert.deepEqual(read, kestrane.importRgba(rgba, width, height));
        assert.ok(strips.length > 1 && strips.every(([, count]) => count * width * 4 <= 1 << 20), `${strips.length} strips`);
        assert.deepEqual(strips.map(([first]) => first), strips.map((_, i) => i * strips[0][1]), "in order, each line once");
        assert.equal(strips.reduce((sum, [, count]) => sum + count, 0), height);
    });
    test("the program's true-colour limits", () => {
        assert.equal(kestrane.importRgba(new Uint8Array(21844 * 4), 21844, 1).status, 0);
        for (const [width, height] of [[21845, 1], [1, 65537], [0, 1]]) {
            const refused = kestrane.importRgba(new Uint8Array(width * height * 4), width, height);
            assert.equal(refused.status, 1, `${width} x ${height}`);
            assert.equal(refused.output, null);
            assert.notEqual(refused.message, "");
        }
    });
});

describe("calls that share nothing", () => {
    test("a run after others gives what it gives alone", () => {
        const bytes = new Uint8Array(readFileSync(path.join(repository, "samples/landscape.QVF")));
        const first = kestrane.convert(bytes, "landscape.QVF", "S");
        kestrane.convert(bytes.subarray(0, 4000), "landscape.QVF", "C");
        kestrane.convert(bytes, "other.QVF", "EB", { factor: "3" });
        kestrane.describe(new Uint8Array(3), "x.QVF");
        const again = kestrane.convert(bytes, "landscape.QVF", "S");
        assert.equal(again.stdout, first.stdout);
        assert.ok(Buffer.from(again.output).equals(Buffer.from(first.output)));
    });
    test("progress comes in order and ends at the whole", () => {
        const bytes = new Uint8Array(readFileSync(path.join(fixtures, "b-bw-640x80.QVF")));
        const seen = [];
        kestrane.convert(bytes, "b-bw-640x80.QVF", "EB", { factor: "2", onProgress: (done, total) => seen.push([done, total]) });
        assert.ok(seen.length > 1);
        const total = seen[0][1];
        assert.ok(seen.every(([done, all], i) => all === total && (i === 0 || done >= seen[i - 1][0])));
        assert.equal(seen.at(-1)[0], total);
    });
});

describe("damaged pictures", () => {
    test("every call ends with the program's answer, never a trap, and the instance goes on", () => {
        const original = new Uint8Array(readFileSync(path.join(fixtures, "a-c16-100x60.QVF")));
        let seed = 12345;
        const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
        for (let round = 0; round < 200; ++round) {
            const bytes = original.slice(0, Math.floor(random() * original.length) + 1);
            for (let i = 0; i < 8; ++i) bytes[Math.floor(random() * Math.min(bytes.length, 140))] = random() * 256;
            const description = kestrane.describe(bytes, "damaged.QVF");
            assert.ok([0, 1].includes(description.status));
            for (const option of ["B", "C", "U"]) assert.ok([0, 1].includes(kestrane.convert(bytes, "damaged.QVF", option).status));
            assert.ok([0, 1].includes(kestrane.preview(bytes, { step: 3 }).status));
        }
        assert.equal(kestrane.describe(original, "a.QVF").status, 0);
    });
});

describe("where the module comes from", () => {
    const landscape = new Uint8Array(readFileSync(path.join(repository, "samples/landscape.QVF")));
    const expected = "landscape.QVF is a 256 color picture.";
    test("fetched from a server, as a page loads it", async () => {
        const wasm = readFileSync(path.join(packageFolder, "kestrane.wasm"));
        const requests = [];
        const server = createServer((request, response) => {
            requests.push(request.url);
            response.writeHead(200, { "Content-Type": "application/wasm" });
            response.end(wasm);
        });
        await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
        try {
            const { load } = await import(pathToFileURL(path.join(packageFolder, "kestrane.js")));
            const fetched = await load({ wasmUrl: `http://127.0.0.1:${server.address().port}/site/kestrane.wasm` });
            assert.equal(fetched.describe(landscape, "landscape.QVF").message, expected);
            assert.deepEqual(requests, ["/site/kestrane.wasm"]);
        } finally {
            server.close();
        }
    });
    test("given as bytes", async () => {
        const { load } = await import(pathToFileURL(path.join(packageFolder, "kestrane.js")));
        const given = await load({ wasmBinary: readFileSync(path.join(packageFolder, "kestrane.wasm")) });
        assert.equal(given.describe(landscape, "landscape.QVF").message, expected);
    });
});
