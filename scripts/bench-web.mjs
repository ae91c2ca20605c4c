// Times the web module against the console program at its portable level,
// in one run, round by round: B of the benchmark's 256-colour picture and
// EB x4 of its black-and-white picture (written by kestrane_bench
// --write-only). The module's figure is one convert() call in a warm
// instance, the input already in memory; the program's, its whole process.
// Each module folder given after the pictures' folder is timed too. The
// memory is what the call needed: the input, the output and the program's
// blocks.
//
//   node scripts/bench-web.mjs PROGRAM FOLDER RUNS SITE [SITE…]
import { spawnSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import { performance } from "node:perf_hooks";
import { pathToFileURL } from "node:url";
import path from "node:path";

const [program, folder, runsText, ...sites] = process.argv.slice(2);
const runs = Math.max(1, Number(runsText) || 5);
const cases = [
    { picture: "c256-8bit.QVF", option: "B", later: [] },
    { picture: "bw-big.QVF", option: "EB", later: ["4"] },
];

const median = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
};

const modules = [];
for (const site of sites) {
    const started = performance.now();
    const { load } = await import(pathToFileURL(path.resolve(site, "kestrane.js")));
    await load();
    modules.push({ site, load, loadSeconds: (performance.now() - started) / 1000 });
}

console.log(`runs: ${runs}, the median taken; console program ${program} at the portable level`);
for (const m of modules) console.log(`module ${m.site}: loaded in ${m.loadSeconds.toFixed(3)} s`);
const rows = [];
for (const c of cases) {
    const input = path.join(folder, c.picture);
    const bytes = new Uint8Array(readFileSync(input));
    const output = path.join(folder, "out.QVF");
    const words = ["--batch", "-y", "--", input, output, c.option, ...c.later];
    const times = { program: [], modules: modules.map(() => []) };
    const peak = modules.map(() => 0);
    for (const m of modules) m.kestrane = await m.load();  // a fresh memory for each picture
    for (let r = 0; r < runs; ++r) {
        rmSync(output, { force: true });
        const started = performance.now();
        const run = spawnSync(program, words, { env: { ...process.env, KESTRANE_LEVEL: "portable" } });
        times.program.push((performance.now() - started) / 1000);
        if (run.status !== 0) throw new Error(`${program} ${words.join(" ")}: status ${run.status}`);
        const expected = readFileSync(output);
        modules.forEach((m, i) => {
            const begun = performance.now();
            const result = m.kestrane.convert(bytes, c.picture, c.option, { factor: c.later[0] });
            times.modules[i].push((performance.now() - begun) / 1000);
            peak[i] = Math.max(peak[i], m.kestrane.memoryBytes());
            if (result.status !== 0 || Buffer.compare(Buffer.from(result.output), expected) !== 0) {
                throw new Error(`${m.site}: ${c.option} of ${c.picture} differs from the program's`);
            }
        });
    }
    rmSync(output, { force: true });
    const programSeconds = median(times.program);
    modules.forEach((m, i) => {
        rows.push({ c, site: m.site, programSeconds, moduleSeconds: median(times.modules[i]), peak: peak[i],
                    input: bytes.length });
    });
}
console.log("\n| picture | option | program (portable) s | module s | module / program | module memory MB | input MB | module |");
console.log("|---|---|---:|---:|---:|---:|---:|---|");
for (const r of rows) {
    const option = [r.c.option, ...r.c.later].join(" ");
    console.log(`| ${r.c.picture} | ${option} | ${r.programSeconds.toFixed(3)} | ${r.moduleSeconds.toFixed(3)} | ` +
        `${(r.moduleSeconds / r.programSeconds).toFixed(2)} | ${(r.peak / 1048576).toFixed(0)} | ` +
        `${(r.input / 1048576).toFixed(1)} | ${r.site} |`);
}
