// One browser and one site server per test file: Debian's Chromium driven by
// playwright-core, the site served from build-web/site on 127.0.0.1. Every
// context records each request, the service worker's too, and each error the
// page shows in its console; `finish` fails the file on any of them.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before } from "node:test";
import { chromium } from "playwright-core";
import { repository, runConsole } from "./console-program.mjs";
import { serveFolder } from "./static-server.mjs";

export const site = process.env.KESTRANE_SITE ?? join(repository, "build-web/site");
export const fixtures = join(repository, "tests/fixtures");
const chromiumPath = process.env.KESTRANE_CHROMIUM ?? "/usr/bin/chromium";
const contextOptions = { acceptDownloads: true, viewport: { width: 1280, height: 900 } };
const chromiumArgs = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                      "--disable-component-update", "--disable-sync"];

export async function startBrowser() {
    const server = await serveFolder(site);
    const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
    const faults = [];
    const contexts = [];
    const folders = [];
    const watched = (context) => {
        context.on("request", (request) => {
            const url = new URL(request.url());
            if (["blob:", "data:"].includes(url.protocol)) return;
            if (url.hostname !== "127.0.0.1") faults.push(`request to another host: ${request.url()}`);
        });
        contexts.push(context);
        return context;
    };
    return {
        server,
        faults,
        // A context that allows or blocks service workers, each request checked.
        async newContext({ serviceWorkers = "block" } = {}) {
            return watched(await browser.newContext({ ...contextOptions, serviceWorkers }));
        },
        // A context with a profile on disk, as a person's browser has: only
        // there does Chromium say whether the page can be installed.
        async newProfileContext() {
            const profile = await mkdtemp(join(process.env.TMPDIR ?? tmpdir(), "kestrane-profile-"));
            folders.push(profile);
            return watched(await chromium.launchPersistentContext(profile, {
                ...contextOptions, executablePath: chromiumPath, headless: true, args: chromiumArgs, serviceWorkers: "allow",
            }));
        },
        async newPage(context) {
            const page = await (context ?? await this.newContext()).newPage();
            page.on("pageerror", (error) => faults.push(`uncaught in the page: ${error.message}`));
            page.on("console", (message) => {
                if (message.type() === "error") faults.push(`console error: ${message.text()}`);
            });
            await page.goto(server.url);
            return page;
        },
        async finish() {
            for (const context of contexts) await context.close();
            await browser.close();
            await server.close();
            for (const folder of folders) await rm(folder, { recursive: true, force: true });
            assert.deepEqual(faults, [], "the page stayed free of errors and of other hosts");
        },
    };
}

// The browser and the first page of this test file (node's runner gives each
// file a process of its own): opened before its tests, checked and closed
// after them.
export let browser = null;
export let page = null;
export function openPage() {
    before(async () => {
        browser = await startBrowser();
        page = await browser.newPage();
    });
    after(() => browser.finish());
}

export async function fixture(name) {
    return readFile(name.includes("/") ? join(repository, name) : join(fixtures, name));
}

// The page is still working while `main` says it is busy.
export async function settled(page) {
    await page.waitForFunction(() => document.querySelector("main").getAttribute("aria-busy") !== "true");
}

// Picks files through the file input, as a person does with the dialogue.
export async function pick(page, files) {
    await page.setInputFiles("#file-input", files.map(({ name, bytes, type = "" }) => ({
        name, mimeType: type || "application/octet-stream", buffer: Buffer.from(bytes),
    })));
    await settled(page);
}

// Drops files on the drop zone.
export async function drop(page, files) {
    const transfer = await page.evaluateHandle((list) => {
        const data = new DataTransfer();
        for (const { name, type, base64 } of list) {
            const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
            data.items.add(new File([bytes], name, { type }));
        }
        return data;
    }, files.map(({ name, bytes, type = "" }) => ({ name, type, base64: Buffer.from(bytes).toString("base64") })));
    await page.dispatchEvent("#drop-zone", "drop", { dataTransfer: transfer });
    await transfer.dispose();
    await settled(page);
}

// Chooses the current file in the list (the last of that name).
export async function selectFile(page, name) {
    await page.getByRole("button", { name, exact: true }).last().click();
    await settled(page);
}

// Chooses an option and its answers, converts, and waits for the run's end.
export async function convert(page, word, { factor, raster } = {}) {
    await page.locator(`#option-list input[value="${word}"]`).check();
    if (factor !== undefined) await page.fill("#factor", factor);
    if (raster !== undefined) {
        for (const [i, number] of raster.entries()) await page.fill(`#raster-${i}`, String(number));
    }
    await page.click("#convert");
    await settled(page);
    return (await page.textContent("#result-message")).trim();
}

// Clicks a download button and gives the file's name and bytes.
export async function download(page, button) {
    const [file] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
    return { name: file.suggestedFilename(), bytes: await readFile(await file.path()) };
}

// Picks a fixture, converts it with one option and checks the download
// against the console program's output for the same answer.
export async function convertsLikeConsole(page, name, word, message) {
    const bytes = await fixture(name);
    await pick(page, [{ name, bytes }]);
    await selectFile(page, name);
    await convert(page, word);
    const file = await download(page, "#download-result");
    assert.ok(file.bytes.equals((await runConsole(name, bytes, [word])).output), message);
}

// A canvas's own pixels, whatever size it is shown at.
export async function canvasPixels(page, selector) {
    return page.$eval(selector, (canvas) => {
        const { width, height } = canvas;
        if (width === 0 || height === 0) return { width, height, rgba: [] };
        const data = canvas.getContext("2d").getImageData(0, 0, width, height).data;
        return { width, height, rgba: Array.from(data) };
    }).then(({ width, height, rgba }) => ({ width, height, rgba: Uint8ClampedArray.from(rgba) }));
}
