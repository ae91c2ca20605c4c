// Every test picture and every option the program offers for it, converted
// on the page by clicks: the description, the option list, the messages and
// the downloaded bytes are the console program's for the same answers.
import assert from "node:assert/strict";
import { readdir } from "node:fs/promises";
import { test } from "node:test";
import { describeConsole, runConsole } from "./console-program.mjs";
import { convert, download, fixture, fixtures, openPage, page, pick, selectFile } from "./harness.mjs";

openPage();

const factor = "2.5";  // the answer to the expansion factor for EB, ES and ET

// The console's dialogue with the page's output name in place of its own.
function consoleText(run, pageOutput) {
    return (run.stdout + run.stderr).replaceAll("out.QVF", pageOutput);
}

async function shownOptions() {
    return page.$$eval("#option-list label", (labels) => labels.map((label) => {
        const word = label.querySelector("input").value;
        return { word, description: label.textContent.trim().slice(word.length).trim() };
    }));
}

async function checkEveryOption(name, bytes) {
    const described = await describeConsole(name, bytes);
    await selectFile(page, name);
    assert.equal((await page.textContent("#description")).trim(), described.line, "the program's line");
    assert.deepEqual(await shownOptions(), described.options, "the options in the program's order");
    for (const { word } of described.options) {
        const answers = ["EB", "ES", "ET"].includes(word) ? { factor } : {};
        const shown = await convert(page, word, answers);
        const expected = await runConsole(name, bytes, answers.factor ? [word, factor] : [word]);
        // A run the program's check of the option refuses is not made: its message stands alone.
        const said = await page.textContent("#program-output");
        if (said) {
            const pageOutput = said.match(/Enter name of output file \(\.QVF\): {2}(\S+)/)?.[1];
            assert.equal(said.replace(/\s+$/, ""), consoleText(expected, pageOutput).replace(/\s+$/, ""),
                         `${name} ${word}: what the program said`);
        }
        if (expected.output) {
            const file = await download(page, "#download-result");
            assert.equal(file.name, `${name.replace(/\.QVF$/, "")}-${word}.${word === "U" ? "raw" : "QVF"}`);
            assert.ok(file.bytes.equals(expected.output), `${name} ${word}: the console program's bytes`);
        } else {
            assert.ok(await page.isDisabled("#download-result"), `${name} ${word}: nothing offered`);
            const last = expected.stdout.trim().split("\n").at(-1).trim();
            assert.ok(shown.includes(last), `${name} ${word}: "${shown}" shows "${last}"`);
        }
    }
}

test("every test picture with every option it is offered", async () => {
    const names = (await readdir(fixtures)).filter((name) => name.endsWith(".QVF")).sort();
    const files = await Promise.all(names.map(async (name) => ({ name, bytes: await fixture(name) })));
    files.push({ name: "landscape.QVF", bytes: await fixture("samples/landscape.QVF") });
    await pick(page, files);
    for (const { name, bytes } of files) await checkEveryOption(name, bytes);
});

test("a raw import with its five numbers, and the numbers' refusals at their fields", async () => {
    const picture = await fixture("a-c16-100x60.QVF");
    const raster = (await runConsole("a-c16-100x60.QVF", picture, ["U"])).output;
    const name = "raster.dat";
    const layout = [1, 4, 100, 60, raster.length / 60 / 4];
    await pick(page, [{ name, bytes: raster }]);
    await selectFile(page, name);
    const described = await describeConsole(name, raster);
    assert.equal((await page.textContent("#description")).trim(), described.line);
    assert.deepEqual(await shownOptions(), described.options);

    // Each refusal stands at the field the program names, in the words its
    // own run uses for the same numbers: one number, or the whole layout.
    const refusals = [[[0, 4, 100, 60, layout[4]], 0], [[1, 4, 100, 60, "70,000"], 4],
                      [[1, 4, 100, 600, layout[4]], 3], [[8, 4, 100, 60, layout[4]], 4]];
    for (const [numbers, field] of refusals) {
        await convert(page, "QVF", { raster: numbers });
        const message = (await page.textContent(`#raster-message-${field}`)).trim();
        const refused = await runConsole(name, raster, ["QVF", ...numbers.map(String)]);
        assert.equal(refused.output, null);
        assert.ok(message && refused.stdout.includes(`  ${message}\n`), `${numbers}: "${message}"`);
        assert.equal(await page.getAttribute(`#raster-${field}`, "aria-invalid"), "true");
        assert.ok(await page.isDisabled("#download-result"));
    }

    await convert(page, "QVF", { raster: layout });
    const expected = await runConsole(name, raster, ["QVF", ...layout.map(String)]);
    const file = await download(page, "#download-result");
    assert.equal(file.name, "raster-QVF.QVF");
    assert.ok(file.bytes.equals(expected.output), "the console program's picture");
});

test("the expansion factor refused at its field with the program's message", async () => {
    const name = "b-bw-100x60.QVF";
    const bytes = await fixture(name);
    await selectFile(page, name);
    for (const typed of ["12", "1.0", "x", "0.5", ".5"]) {
        await convert(page, "EB", { factor: typed });
        const message = (await page.textContent("#factor-message")).trim();
        const refused = await runConsole(name, bytes, ["EB", typed]);
        assert.equal(refused.output, null);
        assert.ok(message && refused.stdout.includes(`  ${message}\n`), `${typed}: "${message}"`);
        assert.equal(await page.getAttribute("#factor", "aria-invalid"), "true");
    }
    await convert(page, "EB", { factor: "3" });
    assert.equal((await page.textContent("#factor-message")).trim(), "");
    assert.ok(await page.isEnabled("#download-result"));
});
