// What the page shows: the preview's own pixels at 1:1, the split view, the
// reduced view of a picture beyond a canvas with its loupe, the comparison
// tiles against the console program's outputs and their part chosen by the
// keyboard, every control reachable by the keyboard with a label, and a
// screenshot of the page after a conversion.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { AxeBuilder } from "@axe-core/playwright";
import { repository, runConsole } from "./console-program.mjs";
import { browser, canvasPixels, convert, fixture, openPage, page, pick, selectFile, settled } from "./harness.mjs";
import { firstDifference, headerOf, pixelsFromRaw } from "./pictures.mjs";

openPage();

// The picture's own pixels, or a part's, through the console program's raw lines.
async function ownPixels(name, bytes, part) {
    const raw = await runConsole(name, bytes, ["U"], "out.raw");
    return pixelsFromRaw(headerOf(bytes), raw.output, part);
}

test("the preview at 1:1 shows the picture's own pixels", async () => {
    for (const name of ["b-bw-100x60.QVF", "a-c16-100x60.QVF", "a-rgb-101x40.QVF"]) {
        const bytes = await fixture(name);
        await pick(page, [{ name, bytes }]);
        await selectFile(page, name);
        await page.selectOption("#zoom", "1");
        const shown = await canvasPixels(page, "#before-canvas");
        const header = headerOf(bytes);
        assert.deepEqual([shown.width, shown.height], [header.width, header.height], name);
        assert.equal(firstDifference(shown.rgba, await ownPixels(name, bytes), header.width), null, name);
        const box = await page.$eval("#before-canvas", (canvas) => [canvas.clientWidth, canvas.clientHeight]);
        assert.deepEqual(box, [header.width, header.height], `${name} at 1:1`);
    }
});

test("the comparison tiles are the console program's outputs of the same part", async () => {
    const name = "landscape.QVF";
    const bytes = await fixture("samples/landscape.QVF");
    await pick(page, [{ name, bytes }]);
    await selectFile(page, name);
    await page.click("#compare");
    await settled(page);
    const region = await page.$eval("#tiles", (tiles) => Object.fromEntries(
        ["left", "top", "width", "height"].map((key) => [key, Number(tiles.dataset[key])])));
    const words = await page.$$eval("#tiles .tile", (tiles) => tiles.map((tile) => tile.dataset.option));
    assert.deepEqual(words, ["B", "BG", "BU", "BUG", "S", "SG", "SU", "SUG", "T"]);
    for (const [i, word] of words.entries()) {
        const tile = await canvasPixels(page, `#tiles .tile:nth-child(${i + 1}) canvas`);
        const output = (await runConsole(name, bytes, [word])).output;
        const expected = await ownPixels("out.QVF", output, region);
        assert.deepEqual([tile.width, tile.height], [region.width, region.height], word);
        assert.equal(firstDifference(tile.rgba, expected, region.width), null, word);
    }
    await page.click('#tiles .tile[data-option="SU"]');
    assert.ok(await page.isChecked('#option-list input[value="SU"]'), "a click on a tile chooses its option");
});

test("split: the after picture over the before one, cut at the slider, and the after pane's note", async () => {
    const name = "a-c16-100x60.QVF";
    await pick(page, [{ name, bytes: await fixture(name) }]);
    await selectFile(page, name);
    await convert(page, "B");
    await page.selectOption("#layout", "split");
    assert.ok(await page.isVisible("#split"));
    assert.ok(await page.$eval("#after-canvas", (canvas) => canvas.closest("#before-pane") !== null), "one box holds both");
    await page.fill("#split", "25");
    const [clip, expected] = await page.$eval("#after-canvas", (canvas) => [
        canvas.style.clipPath, `inset(0px 0px 0px ${canvas.parentElement.getBoundingClientRect().width / 4}px)`]);
    assert.equal(clip, expected, "the after picture begins at a quarter");

    assert.equal(await convert(page, "U").then(() => page.isVisible("#after-note")), true, "the note of U shows in split view");
    assert.match(await page.textContent("#after-note"), /^U writes the raster without a header/);
    await page.selectOption("#layout", "side");
    assert.ok(await page.isHidden("#split"));
});

test("by the keyboard, Enter in the before view picks the part in its middle for the comparison", async () => {
    const name = "landscape.QVF";
    await pick(page, [{ name, bytes: await fixture("samples/landscape.QVF") }]);
    await selectFile(page, name);
    await page.selectOption("#zoom", "4");
    await page.$eval("#before-scroller", (scroller) => scroller.scrollTo(600, 300));
    await page.focus("#before-scroller");
    await page.keyboard.press("Enter");
    await page.click("#compare");
    await settled(page);
    // The middle of what the view shows, in picture pixels (4 CSS pixels each).
    const middle = await page.evaluate(() => {
        const view = document.getElementById("before-scroller").getBoundingClientRect();
        const picture = document.getElementById("before-canvas").getBoundingClientRect();
        const along = (low, high, from, to) => (Math.max(low, from) + Math.min(high, to)) / 2 - from;
        return { x: along(view.left, view.right, picture.left, picture.right) / 4,
                 y: along(view.top, view.bottom, picture.top, picture.bottom) / 4 };
    });
    const region = await page.$eval("#tiles", (tiles) => Object.fromEntries(
        ["left", "top", "width", "height"].map((key) => [key, Number(tiles.dataset[key])])));
    assert.ok(Math.abs(region.left + region.width / 2 - middle.x) <= 1 && Math.abs(region.top + region.height / 2 - middle.y) <= 1,
              `the region ${JSON.stringify(region)} about ${JSON.stringify(middle)}`);
    await page.selectOption("#zoom", "fit");
});

test("a picture beyond a canvas is shown reduced, with the part under the pointer at 1:1", async () => {
    const small = await fixture("b-bw-640x80.QVF");
    const once = (await runConsole("b-bw-640x80.QVF", small, ["EB", "9"])).output;
    const bytes = (await runConsole("once.QVF", once, ["EB", "6"])).output;
    const header = headerOf(bytes);
    assert.ok(header.width * header.height > 4096 * 4096);
    const name = "huge.QVF";
    await pick(page, [{ name, bytes }]);
    await selectFile(page, name);
    assert.ok(await page.isVisible("#reduced-note"));
    const canvas = await page.$eval("#before-canvas", (c) => [c.width, c.height]);
    assert.ok(canvas[0] < header.width && canvas[0] * canvas[1] <= 4096 * 4096, `reduced to ${canvas}`);

    await page.selectOption("#zoom", "fit");
    const box = await page.locator("#before-canvas").boundingBox();
    await page.locator("#before-canvas").hover({ position: { x: box.width * 0.4, y: box.height * 0.6 } });
    await page.waitForFunction(() => document.getElementById("loupe").dataset.pane === "before");
    const place = await page.$eval("#loupe", (loupe) => ({ left: Number(loupe.dataset.left), top: Number(loupe.dataset.top) }));
    const loupe = await canvasPixels(page, "#loupe");
    const expected = await ownPixels(name, bytes, { ...place, width: 256, height: 256 });
    assert.equal(firstDifference(loupe.rgba, expected, 256), null, "the loupe's pixels at 1:1");

    // By the keyboard: Enter in the view shows the part in its middle, here the picture's.
    await page.focus("#before-scroller");
    await page.keyboard.press("Enter");
    const middle = { left: Math.floor(header.width / 2) - 128, top: Math.floor(header.height / 2) - 128 };
    await page.waitForFunction(({ left, top }) => {
        const loupe = document.getElementById("loupe").dataset;
        return Math.abs(Number(loupe.left) - left) <= 8 && Math.abs(Number(loupe.top) - top) <= 8;
    }, middle);
});

test("every control is reached by the keyboard and has a label; a screenshot after a conversion", async () => {
    const page = await browser.newPage();  // a fresh page, for a screenshot of this picture alone
    const name = "landscape.QVF";
    await pick(page, [{ name, bytes: await fixture("samples/landscape.QVF") }]);
    await convert(page, "B");
    await page.click("#compare");
    await settled(page);
    // Fitted, and enlarged beyond the panes (which then scroll), side by side and split.
    for (const [layout, zoom] of [["side", "fit"], ["side", "8"], ["split", "8"]]) {
        await page.selectOption("#layout", layout);
        await page.selectOption("#zoom", zoom);
        const results = await new AxeBuilder({ page }).analyze();
        const serious = results.violations.filter((violation) => ["serious", "critical"].includes(violation.impact));
        assert.deepEqual(serious.map((violation) => `${violation.id}: ${violation.help}`), [], `${layout}, ${zoom}`);
    }
    await page.selectOption("#layout", "side");
    await page.selectOption("#zoom", "fit");

    const controls = await page.$$eval("button, input, select, summary, [tabindex='0']", (all) => all
        .filter((element) => !element.disabled && element.checkVisibility() && element.type !== "radio")
        .map((element) => element.id || element.textContent.trim() || element.getAttribute("aria-label")));
    const reached = new Set();
    await page.focus("body");
    for (let i = 0; i < 400 && controls.some((control) => !reached.has(control)); ++i) {
        await page.keyboard.press("Tab");
        reached.add(await page.evaluate(() => {
            const element = document.activeElement;
            return element.id || element.textContent.trim() || element.getAttribute("aria-label");
        }));
    }
    assert.deepEqual(controls.filter((control) => !reached.has(control)), [], "every control reached by Tab");

    const folder = join(repository, "build-web");
    await mkdir(folder, { recursive: true });
    await page.screenshot({ path: join(folder, "page-screenshot.png"), fullPage: true });
    await page.evaluate(() => {
        document.activeElement?.blur();
        window.scrollTo(0, 0);
    });
    await page.screenshot({ path: join(folder, "page-first-screen.png") });
});
