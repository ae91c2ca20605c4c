// The page: the picked files, the current one's description and options, its
// conversion in the worker with progress and Cancel, the views and the
// downloads. The run's state is one record; every change goes through it.

import { ask, cancelAll, forget, newFileId } from "./worker-client.js";
import { isConvertible, readFile, removeFile, showFileList } from "./file-list.js";
import { checkAnswers, chooseOption, followFields, freshAnswers, showOptions } from "./options-form.js";
import { clearViews, noteAfter, setupViews, showPicture } from "./preview.js";
import { compareOptions, offeredDithering, regionAround } from "./comparison.js";
import { saveBytes, savePng, saveZip } from "./downloads.js";
import { lastLineOf, previewName, resultName } from "./names.js";

const state = {
    files: [],
    current: null,
    busy: false,        // a conversion or a comparison is running
    regionCentre: null, // where the comparison looks, in the current picture
};

const byId = (id) => document.getElementById(id);
const sections = ["picture", "conversion", "view", "comparison", "download"].map(byId);

// While anything is under way, `main` says it is busy.
let working = 0;
async function underWay(task) {
    document.querySelector("main").setAttribute("aria-busy", String(++working > 0));
    try {
        return await task();
    } finally {
        document.querySelector("main").setAttribute("aria-busy", String(--working > 0));
    }
}

// What the page says in its own words, beside the program's.
const pageText = {
    cancelled: "Cancelled: nothing was made.",
    noPreviewOfRaw: "U writes the raster without a header: there is no picture to show.",
    unexpected: "Something went wrong in the page: ",
};

function start() {
    const input = byId("file-input");
    input.addEventListener("change", () => {
        const files = [...input.files];
        input.value = "";
        underWay(() => addFiles(files));
    });
    const zone = byId("drop-zone");
    for (const target of [zone, document.body]) {
        target.addEventListener("dragover", (event) => {
            event.preventDefault();
            zone.classList.add("dragging");
        });
        target.addEventListener("dragleave", () => zone.classList.remove("dragging"));
        target.addEventListener("drop", (event) => {
            event.preventDefault();
            event.stopPropagation();
            zone.classList.remove("dragging");
            const files = [...(event.dataTransfer?.files ?? [])];
            underWay(() => addFiles(files));
        });
    }
    byId("import-width").addEventListener("input", () => { byId("import-width-message").textContent = ""; });
    followFields(() => state.current?.answers);
    setupViews((x, y) => { state.regionCentre = { x, y }; });
    byId("convert").addEventListener("click", () => underWay(convertCurrent));
    byId("convert-all").addEventListener("click", () => underWay(convertEvery));
    byId("cancel").addEventListener("click", () => cancelAll());
    byId("compare").addEventListener("click", () => underWay(compareCurrent));
    byId("download-result").addEventListener("click", () => downloadResult());
    byId("download-png").addEventListener("click", () => downloadPreview());
    byId("download-zip").addEventListener("click", () => downloadEvery());
    byId("save-imported").addEventListener("click", () => {
        saveBytes(state.current.bytes, state.current.name);
    });
    byId("download-name").addEventListener("input", (event) => {
        if (state.current?.result) state.current.result.downloadName = event.target.value;
    });
    registerServiceWorker();
}

function importWidth() {
    const field = byId("import-width");
    if (field.value === "") return 0;
    const width = Number(field.value);
    if (!Number.isInteger(width) || width < 1) {
        byId("import-width-message").textContent = "A width is a whole number of pixels.";
        return null;
    }
    return width;
}

async function addFiles(blobs) {
    if (blobs.length === 0) return;
    const width = importWidth();
    if (width === null) return;
    const message = byId("file-message");
    message.textContent = "";
    let first = null;  // the first of these files that the program reads becomes current
    for (const blob of blobs) {
        let file;
        try {
            file = await readFile(blob, width || undefined);
        } catch (error) {
            if (error.cancelled) return;
            message.textContent = `${blob.name}: ${error.message}`;
            continue;
        }
        if (isConvertible(file)) file.answers = freshAnswers(file.description.options);
        state.files.push(file);
        if (file.failure) message.textContent = `${file.sourceName}: ${file.failure}`;
        else first ??= file;
        showFiles();
    }
    // While a conversion runs its file stays current; the new files wait in the list.
    if (!state.busy && (first || !state.current)) await select(first ?? state.files.at(-1) ?? null);
}

function showFiles() {
    showFileList(byId("file-list"), state.files, state.current, state.busy, {
        select: (file) => underWay(() => select(file)),
        remove: (file) => underWay(() => remove(file)),
    });
    byId("download-zip").disabled = convertedFiles().length === 0 || state.busy;
}

async function remove(file) {
    if (state.busy) return;
    removeFile(file);
    state.files = state.files.filter((other) => other !== file);
    if (state.current === file) await select(state.files[0] ?? null);
    else showFiles();
}

// Makes a file the current one: its description, options, views, result.
async function select(file) {
    state.current = file;
    state.regionCentre = null;
    showFiles();
    byId("tiles").replaceChildren();
    byId("result-message").textContent = "";
    byId("program-output").textContent = "";
    const described = isConvertible(file);
    sections.forEach((section) => { section.hidden = !file; });
    byId("conversion").hidden = !described;
    byId("view").hidden = !described || !file.description.header;
    byId("comparison").hidden = !described || offeredDithering(file.description.options).length === 0;
    byId("description").textContent = file ? file.failure || file.description.message.trim() : "";
    showHeaderFacts(described ? file.description.header : null);
    byId("save-imported").hidden = !file?.imported;
    if (!described) {
        showDownload(null);
        clearViews();
        return;
    }
    showOptions(file.description.options, file.answers);
    showDownload(file.result);
    try {
        await showPicture("before", file, file.description.header);
        await showAfter(file);
    } catch (error) {
        if (!error.cancelled) byId("result-message").textContent = pageText.unexpected + error.message;
    }
}

const headerFacts = [
    ["width", "Width", (value) => `${value} pixels`],
    ["height", "Height", (value) => `${value} lines`],
    ["bitsPerPixel", "Bits per pixel", String],
    ["planes", "Planes", String],
    ["bytesPerPlaneLine", "Bytes per plane line", String],
    ["colors", "Colours", (value, header) => (header.trueColor ? "true colour, 8 bits a channel" : String(value))],
];

function showHeaderFacts(header) {
    const list = byId("header-facts");
    list.replaceChildren();
    if (!header) return;
    for (const [key, title, show] of headerFacts) {
        if (header[key] === undefined) continue;
        const term = document.createElement("dt");
        term.textContent = title;
        const value = document.createElement("dd");
        value.textContent = show(header[key], header);
        list.append(term, value);
    }
}

async function showAfter(file) {
    const result = file.result;
    if (!result?.file) {
        await showPicture("after", null, null);
        return;
    }
    if (result.option === "U") {
        await showPicture("after", null, null);
        noteAfter(pageText.noPreviewOfRaw);
        return;
    }
    const described = await ask("describe", {}, { file: result.file });
    await showPicture("after", result.file, described.header);
}

function showDownload(result) {
    const ready = Boolean(result?.file) && !state.busy;
    byId("download").hidden = !state.current || (!result?.file && convertedFiles().length === 0);
    byId("download-name").value = result?.downloadName ?? "";
    byId("download-name").disabled = !ready;
    byId("download-result").disabled = !ready;
    byId("download-png").disabled = !ready || result.option === "U";
    byId("download-zip").disabled = convertedFiles().length === 0 || state.busy;
}

function convertedFiles() {
    return state.files.filter((file) => file.result?.file);
}

// Disabling the control that started a run drops the keyboard's place to the
// top of the page; once the run ends, focus goes back to that control.
let focusedBeforeRun = null;
function setBusy(busy) {
    state.busy = busy;
    if (busy) focusedBeforeRun = document.activeElement;
    for (const id of ["convert", "convert-all", "compare", "file-input"]) byId(id).disabled = busy;
    byId("cancel").disabled = !busy;
    byId("progress-row").hidden = !busy;
    if (busy) showProgress(0, 1, "");
    showDownload(state.current?.result);
    showFiles();
    if (!busy) {
        const lost = [document.body, byId("cancel"), null].includes(document.activeElement);
        if (lost && focusedBeforeRun?.isConnected) focusedBeforeRun.focus();
        focusedBeforeRun = null;
    }
}

function showProgress(done, total, what) {
    byId("progress").max = Math.max(total, 1);
    byId("progress").value = done;
    byId("progress-text").textContent = `${what}${done} of ${total}`;
}

// One conversion: the program's checks first, then its whole run; only a
// finished run leaves a result.
async function convertFile(file, answers, what = "") {
    file.result = null;
    const downloadName = resultName(file.name, answers.option);
    const fields = { option: answers.option, outputName: downloadName };
    if (answers.option === "EB" || answers.option === "ES" || answers.option === "ET") fields.factor = answers.factor;
    if (answers.option === "QVF") fields.raster = [...answers.raster];
    const run = await ask("convert", fields, {
        file, onProgress: (done, total) => showProgress(done, total, what),
    });
    const message = run.status === 0 ? lastLineOf(run.stdout) : [lastLineOf(run.stdout), lastLineOf(run.stderr)]
        .filter(Boolean).join("  ");
    file.result = { option: answers.option, status: run.status, message, stdout: run.stdout, stderr: run.stderr };
    if (run.status === 0 && run.output) {
        file.result.file = { id: newFileId(), name: downloadName, bytes: run.output };
        file.result.downloadName = downloadName;
    }
    return file.result;
}

function showResult(result) {
    byId("result-message").textContent = result.file
        ? `Converted with ${result.option}: ${result.downloadName} (${result.file.bytes.length} bytes). ${result.message}`
        : result.message;
    byId("program-output").textContent = [result.stdout, result.stderr].filter(Boolean).join("\n");
}

async function convertCurrent() {
    const file = state.current;
    if (!file || state.busy) return;
    const place = byId("result-message");
    place.textContent = "";
    byId("program-output").textContent = "";
    if (file.result?.file) forget(file.result.file);
    file.result = null;
    setBusy(true);
    try {
        await showPicture("after", null, null);
        if (!(await checkAnswers(file, file.answers, place))) return;
        const result = await convertFile(file, file.answers);
        showResult(result);
        setBusy(false);
        await showAfter(file);
    } catch (error) {
        file.result = null;
        place.textContent = error.cancelled ? pageText.cancelled : pageText.unexpected + error.message;
    } finally {
        setBusy(false);
    }
}

// Every file that takes the current option, with the current answers.
async function convertEvery() {
    if (!state.current || state.busy) return;
    const answers = state.current.answers;
    const place = byId("result-message");
    place.textContent = "";
    setBusy(true);
    const files = state.files.filter(isConvertible);
    let summary = "";
    try {
        if (!(await checkAnswers(state.current, answers, place))) return;
        let converted = 0;
        for (const [i, file] of files.entries()) {
            if (!file.description.options.some((option) => option.word === answers.option)) continue;
            const check = await ask("checkOption", { word: answers.option }, { file });
            if (!check.ok) continue;
            if (file.result?.file) forget(file.result.file);
            const result = await convertFile(file, answers, `${file.sourceName} (${i + 1} of ${files.length}): `);
            if (result.file) ++converted;
            showFiles();
        }
        summary = `${converted} of ${files.length} files converted with ${answers.option}.`;
    } catch (error) {
        summary = error.cancelled ? pageText.cancelled : pageText.unexpected + error.message;
    } finally {
        setBusy(false);
    }
    if (!summary) return;  // refused at a field: the message stands there
    await select(state.current);
    place.textContent = summary;
}

async function compareCurrent() {
    const file = state.current;
    if (!file || state.busy) return;
    const header = file.description.header;
    const centre = state.regionCentre ?? { x: header.width / 2, y: header.height / 2 };
    setBusy(true);
    try {
        await compareOptions(byId("tiles"), file, regionAround(header, centre.x, centre.y), {
            choose: (word) => {
                chooseOption(file.answers, word);
                byId("conversion").scrollIntoView({ block: "nearest" });
            },
            onProgress: (done, total) => showProgress(done, total, "options: "),
        });
    } catch (error) {
        byId("tiles").replaceChildren();
        byId("result-message").textContent = error.cancelled ? pageText.cancelled : pageText.unexpected + error.message;
    } finally {
        setBusy(false);
    }
}

function downloadResult() {
    const result = state.current?.result;
    if (!result?.file) return;
    saveBytes(result.file.bytes, byId("download-name").value.trim() || result.downloadName);
}

async function downloadPreview() {
    const result = state.current?.result;
    if (!result?.file) return;
    try {
        await savePng(byId("after-canvas"), previewName(byId("download-name").value.trim() || result.downloadName));
    } catch (error) {
        byId("result-message").textContent = error.message;
    }
}

function downloadEvery() {
    const entries = convertedFiles().map((file) => ({ name: file.result.downloadName, bytes: file.result.file.bytes }));
    if (entries.length > 0) saveZip(entries, "kestrane-pictures.zip");
}

// The site's files kept for offline use; a service worker needs a secure
// context (localhost, 127.0.0.1 or HTTPS), elsewhere the page works online.
function registerServiceWorker() {
    if (!("serviceWorker" in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register("sw.js").catch(() => {});
}

start();
