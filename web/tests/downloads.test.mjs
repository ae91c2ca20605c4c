// The downloads beside the result: a name the person types, the preview as
// PNG, and several files converted at once, each its own download and all
// of them in one ZIP archive.
import assert from "node:assert/strict";
import { test } from "node:test";
import { unzipSync } from "fflate";
import { runConsole } from "./console-program.mjs";
import { canvasPixels, convert, download, fixture, openPage, page, pick, selectFile, settled } from "./harness.mjs";
import { firstDifference } from "./pictures.mjs";

openPage();

test("the result under a typed name, and the preview as PNG", async () => {
    const name = "a-c8-100x60.QVF";
    const bytes = await fixture(name);
    await pick(page, [{ name, bytes }]);
    await convert(page, "BU");
    assert.equal(await page.inputValue("#download-name"), "a-c8-100x60-BU.QVF");
    await page.fill("#download-name", "my picture.QVF");
    const file = await download(page, "#download-result");
    assert.equal(file.name, "my picture.QVF");
    assert.ok(file.bytes.equals((await runConsole(name, bytes, ["BU"])).output));

    const png = await download(page, "#download-png");
    assert.equal(png.name, "my picture.png");
    const decoded = await page.evaluate(async (base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext("2d");
        context.drawImage(bitmap, 0, 0);
        return { width: bitmap.width, rgba: Array.from(context.getImageData(0, 0, bitmap.width, bitmap.height).data) };
    }, png.bytes.toString("base64"));
    const shown = await canvasPixels(page, "#after-canvas");
    assert.equal(decoded.width, shown.width);
    assert.equal(firstDifference(Uint8ClampedArray.from(decoded.rgba), shown.rgba, shown.width), null, "the PNG is the preview");
});

test("several files converted at once: each its own download, and one ZIP of all", async () => {
    const names = ["a-c4-100x60.QVF", "b-p256-100x60.QVF", "c-rgb-99x50.QVF", "b-bw-7x5.QVF"];
    const files = await Promise.all(names.map(async (name) => ({ name, bytes: await fixture(name) })));
    await pick(page, files);
    await selectFile(page, names[0]);
    await page.locator('#option-list input[value="S"]').check();
    await page.click("#convert-all");
    await settled(page);
    const converted = names.slice(0, 3);  // the black-and-white picture is not offered S
    assert.match(await page.textContent("#result-message"), /^\d+ of \d+ files converted with S\.$/);

    const archive = await download(page, "#download-zip");
    assert.equal(archive.name, "kestrane-pictures.zip");
    const entries = unzipSync(archive.bytes);
    for (const { name, bytes } of files.filter((file) => converted.includes(file.name))) {
        const expected = (await runConsole(name, bytes, ["S"])).output;
        const entry = entries[name.replace(".QVF", "-S.QVF")];
        assert.ok(entry && Buffer.from(entry).equals(expected), `${name} in the archive`);
        await selectFile(page, name);
        const file = await download(page, "#download-result");
        assert.ok(file.bytes.equals(expected), `${name} on its own`);
    }
    assert.equal(entries["b-bw-7x5-S.QVF"], undefined);
});
