// The console program, run as a user runs it: in a fresh temporary folder,
// the input under its own name, every answer a command-line word.
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const repository = resolve(import.meta.dirname, "../..");
export const program = process.env.KESTRANE_PROGRAM ?? join(repository, "build/kestrane");
if (!existsSync(program)) throw new Error(`no console program at ${program}: build it first`);

function execute(folder, words) {
    return new Promise((done) => {
        execFile(program, words, { cwd: folder, encoding: "buffer", maxBuffer: 1 << 30 }, (error, stdout, stderr) => {
            done({ status: error ? (error.code ?? 1) : 0, stdout: stdout.toString("latin1"), stderr: stderr.toString("latin1") });
        });
    });
}

// Runs `kestrane --batch -y NAME OUTPUT WORDS...`; gives the status, the
// console's text and the output's bytes (null when none was made).
export async function runConsole(name, bytes, words, outputName = "out.QVF") {
    const folder = await mkdtemp(join(process.env.TMPDIR ?? tmpdir(), "kestrane-web-"));
    try {
        await writeFile(join(folder, name), bytes);
        const run = await execute(folder, ["--batch", "-y", name, outputName, ...words]);
        const output = await readFile(join(folder, outputName)).catch(() => null);
        return { ...run, output };
    } finally {
        await rm(folder, { recursive: true, force: true });
    }
}

// What the program says of a picture and offers for it: its line and the
// option lines ("          B    Bayer with gamma correction") in order.
export async function describeConsole(name, bytes) {
    const run = await runConsole(name, bytes, []);
    const lines = run.stdout.split(/\r?\n/);
    const line = lines.find((text) => text.startsWith(`  ${name} is `))?.trim() ?? null;
    const options = lines.filter((text) => /^ {10}[A-Z]+ +\S/.test(text) && !text.includes("Ctrl-C"))
        .map((text) => {
            const [, word, description] = text.match(/^ {10}([A-Z]+) +(.*)$/);
            return { word, description };
        });
    return { line, options, run };
}
