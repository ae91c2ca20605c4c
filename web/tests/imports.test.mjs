// Pictures the browser decodes, dropped on the page: the imported picture's
// pixels are the file's own (a PNG written here with every alpha, a GIF's
// first frame, a BMP) or what this browser's canvas decodes from it (the
// pictures the browser wrote), laid over white
// (read back through the console program's U output of the imported QVF
// file), and B of it is the console program's B of that file.
import assert from "node:assert/strict";
import { test } from "node:test";
import { runConsole } from "./console-program.mjs";
import { convert, download, drop, openPage, page, settled } from "./harness.mjs";
import { firstDifference, headerOf, overWhite, pixelsFromRaw, writeBmp, writeGif, writePng } from "./pictures.mjs";

openPage();

// An opaque picture drawn on a canvas in the page and written by the browser.
async function drawn(type, width, height) {
    const base64 = await page.evaluate(async ({ type, width, height }) => {
        const canvas = new OffscreenCanvas(width, height);
        const context = canvas.getContext("2d");
        const sky = context.createLinearGradient(0, 0, width, height);
        sky.addColorStop(0, "rgb(20, 90, 200)");
        sky.addColorStop(1, "rgb(250, 200, 40)");
        context.fillStyle = sky;
        context.fillRect(0, 0, width, height * 0.75);
        context.fillStyle = "rgb(30, 120, 40)";
        context.fillRect(0, height * 0.75, width, height);
        context.fillStyle = "rgb(200, 30, 60)";
        context.beginPath();
        context.arc(width / 2, height / 2, height / 3, 0, 2 * Math.PI);
        context.fill();
        const blob = await canvas.convertToBlob({ type, quality: 0.9 });
        const bytes = new Uint8Array(await blob.arrayBuffer());
        return btoa(String.fromCharCode(...bytes));
    }, { type, width, height });
    return Buffer.from(base64, "base64");
}

// Opaque pixels of changing colours, known from the file alone.
function pattern(width, height, colourOf) {
    const rgba = new Uint8Array(width * height * 4);
    for (let i = 0; i < width * height; ++i) rgba.set([...colourOf(i % width, Math.floor(i / width)), 255], i * 4);
    return { width, height, rgba };
}

// Two frames of one palette: only the first is brought in.
const palette = Array.from({ length: 256 }, (_, i) => [i, (i * 7) & 255, 255 - i]);
const stripes = { width: 37, height: 23, frames: [(x, y) => (x * 13 + y * 5) & 255, (x, y) => (x * 3 + y * 101) & 255] };
stripes.known = pattern(stripes.width, stripes.height, (x, y) => palette[stripes.frames[0](x, y)]);
const gif = () => writeGif(stripes.width, stripes.height, palette, ...stripes.frames.map((indexOf) =>
    Array.from({ length: stripes.width * stripes.height }, (_, i) => indexOf(i % stripes.width, Math.floor(i / stripes.width)))));

// An odd width, so that each BMP line carries padding.
const tiles = pattern(29, 11, (x, y) => [(x * 37 + y) & 255, (y * 53) & 255, ((x ^ y) * 19) & 255]);

// The file as this browser's canvas decodes it, unchanged by colour spaces.
async function canvasDecode(bytes, width) {
    const pixels = await page.evaluate(async ({ base64, width }) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const options = { colorSpaceConversion: "none", premultiplyAlpha: "none" };
        if (width) Object.assign(options, { resizeWidth: width, resizeQuality: "high" });
        const bitmap = await createImageBitmap(new Blob([bytes]), options);
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext("2d", { willReadFrequently: true });
        context.drawImage(bitmap, 0, 0);
        const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
        return { width: bitmap.width, height: bitmap.height, rgba: Array.from(data) };
    }, { base64: bytes.toString("base64"), width });
    return { ...pixels, rgba: Uint8ClampedArray.from(pixels.rgba) };
}

// Every alpha from 0 to 255 under changing colours, so that each pixel's
// colour over white is known from the file alone; the larger one the
// program reads in several strips.
function translucentPixels(width, height) {
    const rgba = Uint8Array.from({ length: width * height * 4 }, (_, i) => {
        const pixel = i >> 2;
        return [(pixel * 37) & 255, (pixel * 91) & 255, (pixel * 13) & 255, pixel & 255][i & 3];
    });
    return { width, height, rgba };
}
const translucent = translucentPixels(64, 16);
const translucentLarge = translucentPixels(640, 1000);

const cases = [
    { name: "translucent.png", type: "image/png", make: async () => writePng(translucent.width, translucent.height, translucent.rgba),
      known: translucent },
    { name: "translucent-large.png", type: "image/png", known: translucentLarge,
      make: async () => writePng(translucentLarge.width, translucentLarge.height, translucentLarge.rgba) },
    { name: "sunset.png", type: "image/png", make: () => drawn("image/png", 96, 64) },
    { name: "sunset.jpg", type: "image/jpeg", make: () => drawn("image/jpeg", 90, 61) },
    { name: "stripes.gif", type: "image/gif", make: async () => gif(), known: stripes.known },
    { name: "tiles.bmp", type: "image/bmp", make: async () => writeBmp(tiles.width, tiles.height, tiles.rgba), known: tiles },
    { name: "sunset.webp", type: "image/webp", make: () => drawn("image/webp", 50, 40) },
    { name: "scaled.png", type: "image/png", make: () => drawn("image/png", 200, 120), width: 64 },
];

for (const { name, type, make, width, known } of cases) {
    test(`${name} dropped${width ? ` and scaled to ${width}` : ""}: its pixels, and B of it`, async () => {
        const bytes = await make();
        await page.fill("#import-width", width ? String(width) : "");
        await drop(page, [{ name, type, bytes }]);
        const stem = name.replace(/\.\w+$/, "");
        await page.getByRole("button", { name, exact: true }).click();
        await settled(page);
        assert.match(await page.textContent("#description"), new RegExp(`${stem}\\.QVF is a 24-bit color picture\\.`));

        const imported = await download(page, "#save-imported");
        assert.equal(imported.name, `${stem}.QVF`);
        const decoded = known ?? await canvasDecode(bytes, width);
        const header = headerOf(imported.bytes);
        assert.deepEqual([header.width, header.height, header.bitsPerPixel, header.planes],
                         [decoded.width, decoded.height, 8, 3]);
        const raw = await runConsole(imported.name, imported.bytes, ["U"], "out.raw");
        const difference = firstDifference(pixelsFromRaw(header, raw.output), overWhite(decoded.rgba), header.width);
        assert.equal(difference, null, "the imported pixels are the canvas's, over white");

        await convert(page, "B");
        const converted = await download(page, "#download-result");
        assert.equal(converted.name, `${stem}-B.QVF`);
        const expected = await runConsole(imported.name, imported.bytes, ["B"]);
        assert.ok(converted.bytes.equals(expected.output), "B is the console program's B of the imported file");
    });
}

// At the limits, beyond the largest texture too: read through the canvas in bands.
test("a picture wider or taller than the program takes is refused with a message, one at the limits is not", async () => {
    await page.fill("#import-width", "");
    for (const [width, height, taken] of [[21845, 2, false], [2, 65537, false], [21844, 2, true], [2, 65536, true]]) {
        const name = `${width}x${height}.png`;
        const picture = pattern(width, height, (x, y) => [x & 255, y & 255, (x + y * 3) & 255]);
        await drop(page, [{ name, type: "image/png", bytes: writePng(width, height, picture.rgba) }]);
        const message = (await page.textContent("#file-message")).trim();
        if (taken) {
            assert.equal(message, "", name);
            assert.equal((await page.textContent("#description")).trim(), `${width}x${height}.QVF is a 24-bit color picture.`);
            const imported = await download(page, "#save-imported");
            const raw = await runConsole(imported.name, imported.bytes, ["U"], "out.raw");
            assert.equal(firstDifference(pixelsFromRaw(headerOf(imported.bytes), raw.output), picture.rgba, width), null, name);
        } else {
            assert.equal(message, `${name}: File too big.  Contact TALVO for help.`);
        }
        assert.ok(await page.isEnabled("#file-input"), "the page stays usable");
    }
});
