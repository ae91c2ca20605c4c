// Files the program refuses and work cut short: each shows the program's
// message, the page stays usable, and nothing reaches the browser's console
// as an error (the harness fails the file on any). Cancel during a long
// enlargement ends it within a second and offers nothing, and during the
// comparison it leaves no tile.
import assert from "node:assert/strict";
import { test } from "node:test";
import { describeConsole, runConsole } from "./console-program.mjs";
import { convert, convertsLikeConsole, fixture, openPage, page, pick, selectFile, settled } from "./harness.mjs";

openPage();

async function stillConverts() {
    await convertsLikeConsole(page, "b-bw-7x5.QVF", "R", "a conversion afterwards works");
}

test("cut, empty, foreign and impossible files show the program's messages", async () => {
    const picture = await fixture("b-p256-100x60.QVF");
    const impossible = Buffer.from(picture);
    impossible.writeUInt16LE(5, 4);  // xMin 5 and xMax 0: a width below nothing
    impossible.writeUInt16LE(0, 8);
    const cases = [
        { name: "cut.QVF", bytes: picture.subarray(0, 700), word: "B", noPreview: true },
        { name: "empty.QVF", bytes: Buffer.alloc(0) },
        { name: "notes.txt", bytes: Buffer.from("Not a <b>picture</b> at all.\n") },
        { name: "size.QVF", bytes: impossible, word: "B" },
        { name: "<img src=x onerror=alert(1)>.QVF", bytes: picture.subarray(0, 64) },
    ];
    for (const { name, bytes, word, noPreview } of cases) {
        await pick(page, [{ name, bytes }]);
        const described = await describeConsole(name, bytes);
        const shown = (await page.textContent("#description")).trim() || (await page.textContent("#file-message")).trim();
        const expected = described.line ?? described.run.stdout.trim().split("\n").at(-1).trim();
        assert.ok(shown.includes(expected), `${name}: "${shown}" shows "${expected}"`);
        if (word && described.options.some((option) => option.word === word)) {
            const result = await convert(page, word);
            const run = await runConsole(name, bytes, [word]);
            const last = run.stdout.trim().split("\n").at(-1).trim();
            if (noPreview) assert.equal((await page.textContent("#before-note")).trim(), `No preview: ${last}`);
            assert.ok(result.includes(last), `${name} ${word}: "${result}" shows "${last}"`);
            assert.equal(run.output, null);
            assert.ok(await page.isDisabled("#download-result"), `${name}: nothing offered`);
        }
    }
    assert.equal(await page.locator("img").count(), 0, "a name with markup is shown as text");
    assert.ok(await page.getByRole("button", { name: "<img src=x onerror=alert(1)>.QVF", exact: true }).isVisible());
    await stillConverts();
});

test("a file the browser cannot decode as a picture is refused with a message", async () => {
    await pick(page, [{ name: "broken.png", bytes: Buffer.from("\x89PNG\r\n\x1a\n but nothing more"), type: "image/png" }]);
    const message = (await page.textContent("#file-message")).trim();
    assert.match(message, /^broken\.png: /);
    await stillConverts();
});

test("Cancel during a long enlargement ends it at once and offers nothing", async () => {
    // 6,500 x 6,500 noisy black and white, built by the program from raw
    // lines: enlarged by 9.99 it would be the largest picture there is.
    const side = 6500;
    const stride = Math.ceil(side / 16) * 2;
    const raw = Buffer.alloc(stride * side);
    for (let i = 0, seed = 1; i < raw.length; ++i) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        raw[i] = seed >>> 24;
    }
    const bytes = (await runConsole("noise.dat", raw, ["QVF", "1", "1", String(side), String(side), String(stride)])).output;
    const name = "large-bw.QVF";
    await pick(page, [{ name, bytes }]);
    await page.locator('#option-list input[value="EB"]').check();
    await page.fill("#factor", "9.99");
    await page.click("#convert");
    await page.waitForFunction(() => Number(document.getElementById("progress").value) > 0);
    const started = Date.now();
    await page.click("#cancel");
    await settled(page);
    const took = Date.now() - started;
    assert.ok(took < 1000, `cancelled in ${took} ms`);
    assert.equal((await page.textContent("#result-message")).trim(), "Cancelled: nothing was made.");
    assert.ok(await page.isDisabled("#download-result"), "nothing offered");
    assert.ok(await page.isHidden("#progress-row"));
    await stillConverts();
});

test("Cancel during the comparison ends it and leaves no tile", async () => {
    // 8,192 x 8,192 in 256 colours, smooth so that the file stays small:
    // nine whole conversions of it take far longer than a click.
    const side = 8192;
    const raw = Buffer.alloc(side * side);
    for (let y = 0; y < side; ++y) {
        for (let x = 0; x < side; ++x) raw[y * side + x] = ((x >> 5) + (y >> 5)) & 255;
    }
    const bytes = (await runConsole("smooth.dat", raw, ["QVF", "8", "1", String(side), String(side), String(side)])).output;
    const name = "large-256.QVF";
    await pick(page, [{ name, bytes }]);
    await selectFile(page, name);
    await page.click("#compare");
    await page.click("#cancel");
    await settled(page);
    assert.equal(await page.locator("#tiles .tile").count(), 0, "no tile of a comparison cut short");
    assert.equal((await page.textContent("#result-message")).trim(), "Cancelled: nothing was made.");
    assert.ok(await page.isEnabled("#compare"));
    await stillConverts();
});
