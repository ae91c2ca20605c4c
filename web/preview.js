// Before and after: each picture's pixels as the program's own decoder gives
// them, drawn on a canvas at one scale for both, side by side or over each
// other with a split line. A picture beyond what a canvas holds is decoded
// reduced (every n-th pixel of every n-th line), and the loupe shows the part
// under the pointer at 1:1 (or, by the keyboard, the part in the view's
// middle).

import { ask } from "./worker-client.js";

const canvasSide = 16384;           // the longest side a canvas is given
const canvasPixels = 4096 * 4096;   // and its largest area: 64 MB of colour pixels
const loupeSize = 256;              // picture pixels a side under the pointer
const panePadding = 24;             // CSS pixels around a picture in its pane

const panes = {
    before: { picture: null, canvas: null, note: null },
    after: { picture: null, canvas: null, note: null },
};
const settings = { layout: "side", zoom: "fit", split: 50 };
const loupe = { pending: false, next: null };
let elements = null;
let onRegionPick = () => {};

// The smallest step at which the reduced picture fits a canvas.
export function stepFor(width, height) {
    let step = 1;
    while (Math.ceil(width / step) > canvasSide || Math.ceil(height / step) > canvasSide ||
           Math.ceil(width / step) * Math.ceil(height / step) > canvasPixels) {
        ++step;
    }
    return step;
}

export function setupViews(pick) {
    const byId = (id) => document.getElementById(id);
    elements = {
        stage: byId("stage"),
        beforeBox: byId("before-pane").querySelector(".canvas-box"),
        afterBox: byId("after-pane").querySelector(".canvas-box"),
        beforeScroller: byId("before-scroller"),
        beforeCaption: byId("before-pane").querySelector("figcaption"),
        afterScroller: byId("after-scroller"),
        splitControl: byId("split-control"),
        splitLine: document.createElement("div"),
        reducedNote: byId("reduced-note"),
        loupePane: byId("loupe-pane"),
        loupe: byId("loupe"),
    };
    panes.before.canvas = byId("before-canvas");
    panes.before.note = byId("before-note");
    panes.after.canvas = byId("after-canvas");
    panes.after.note = byId("after-note");
    elements.splitLine.className = "split-line";
    elements.splitLine.hidden = true;
    elements.beforeBox.append(elements.splitLine);
    onRegionPick = pick;

    byId("layout").addEventListener("change", (event) => setLayout(event.target.value));
    byId("zoom").addEventListener("change", (event) => {
        settings.zoom = event.target.value;
        applyScale();
    });
    byId("split").addEventListener("input", (event) => {
        settings.split = Number(event.target.value);
        applySplit();
    });
    window.addEventListener("resize", () => applyScale());
    for (const name of ["before", "after"]) {
        const canvas = panes[name].canvas;
        canvas.addEventListener("pointermove", (event) => pointAt(name, event));
    }
    panes.before.canvas.addEventListener("click", (event) => {
        const point = picturePoint("before", event);
        if (point) onRegionPick(point.x, point.y);
    });
    // By the keyboard: Enter in the before view picks the part in its middle,
    // and shows that part in the loupe as a pointer there would.
    elements.beforeScroller.addEventListener("keydown", (event) => {
        if (event.key !== "Enter") return;
        const view = elements.beforeScroller.getBoundingClientRect();
        const picture = panes.before.canvas.getBoundingClientRect();
        const middle = (low, high, from, to) => (Math.max(low, from) + Math.min(high, to)) / 2;
        const there = {
            clientX: middle(view.left, view.right, picture.left, picture.right),
            clientY: middle(view.top, view.bottom, picture.top, picture.bottom),
        };
        const point = picturePoint("before", there);
        if (point) onRegionPick(point.x, point.y);
        pointAt("before", there);
    });
    // Side by side, the two panes scroll together.
    const follow = (from, to) => from.addEventListener("scroll", () => {
        if (settings.layout !== "side") return;
        to.scrollLeft = from.scrollLeft;
        to.scrollTop = from.scrollTop;
    });
    follow(elements.beforeScroller, elements.afterScroller);
    follow(elements.afterScroller, elements.beforeScroller);
}

// file: the record the worker holds; header: its width and height.
// Resolves when the pixels are drawn, or the program's refusal is shown
// under the pane.
export async function showPicture(name, file, header) {
    const pane = panes[name];
    pane.picture = null;
    drawPixels(pane.canvas, { width: 0, height: 0, rgba: new Uint8ClampedArray(0) });
    if (pane.note) pane.note.textContent = "";
    if (!file || !header) {
        applyScale();
        return;
    }
    const step = stepFor(header.width, header.height);
    let pixels;
    try {
        pixels = await ask("preview", { firstLine: 0, lineCount: header.height, step }, { file });
    } catch (error) {
        if (error.cancelled) throw error;
        pane.note.textContent = `No preview: ${error.message}`;  // the program's refusal, as the decoder gives it
        applyScale();
        return;
    }
    drawPixels(pane.canvas, pixels);
    pane.picture = { file, width: header.width, height: header.height, step };
    applyScale();
}

export function noteAfter(text) {
    panes.after.note.textContent = text;
}

export function clearViews() {
    for (const pane of Object.values(panes)) {
        pane.picture = null;
        drawPixels(pane.canvas, { width: 0, height: 0, rgba: new Uint8ClampedArray(0) });
        if (pane.note) pane.note.textContent = "";
    }
    applyScale();
}

export function drawPixels(canvas, { width, height, rgba }) {
    canvas.width = width;
    canvas.height = height;
    if (width === 0 || height === 0) return;
    const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, width * height * 4);
    canvas.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
}

function setLayout(layout) {
    settings.layout = layout;
    const split = layout === "split";
    elements.stage.className = layout;
    elements.splitControl.hidden = !split;
    elements.splitLine.hidden = !split;
    // Split, the after picture lies over the before one in the same box.
    (split ? elements.beforeBox : elements.afterBox).append(panes.after.canvas);
    panes.after.canvas.classList.toggle("overlay", split);
    elements.beforeCaption.textContent = split ? "Before (left of the line) and after (right of it)" : "Before";
    applyScale();
}

// Picture pixels to CSS pixels, the same for both pictures.
function pictureScale() {
    if (settings.zoom !== "fit") return Number(settings.zoom);
    const shown = Object.values(panes).map((pane) => pane.picture).filter(Boolean);
    if (shown.length === 0) return 1;
    const widest = Math.max(...shown.map((picture) => picture.width));
    const tallest = Math.max(...shown.map((picture) => picture.height));
    const across = settings.layout === "side" ? 2 : 1;
    const room = Math.max(64, elements.stage.clientWidth / across - panePadding);
    const height = Math.max(200, window.innerHeight * 0.7);
    return Math.min(room / widest, height / tallest);
}

function applyScale() {
    if (!elements) return;
    const scale = pictureScale();
    let widest = 0;
    let reduced = 0;
    for (const pane of Object.values(panes)) {
        const picture = pane.picture;
        const width = picture ? picture.width * scale : 0;
        const height = picture ? picture.height * scale : 0;
        pane.canvas.style.width = `${width}px`;
        pane.canvas.style.height = `${height}px`;
        pane.canvas.classList.toggle("smooth", scale < 1);
        widest = Math.max(widest, width);
        if (picture && picture.step > 1) reduced = Math.max(reduced, picture.step);
    }
    elements.beforeBox.style.width = settings.layout === "split" ? `${widest}px` : "";
    elements.reducedNote.hidden = reduced === 0;
    elements.reducedNote.textContent = reduced
        ? `Too large for one canvas: shown reduced, one pixel of every ${reduced} × ${reduced}. ` +
          "Point at the picture for the part under the pointer at 1:1, or press Enter in it for the part in its middle."
        : "";
    elements.loupePane.hidden = reduced === 0;
    applySplit();
}

function applySplit() {
    if (!elements) return;
    const split = settings.layout === "split";
    const box = parseFloat(elements.beforeBox.style.width) || 0;
    const at = (box * settings.split) / 100;
    panes.after.canvas.style.clipPath = split ? `inset(0 0 0 ${at}px)` : "";
    elements.splitLine.style.left = `${at}px`;
}

function picturePoint(name, event) {
    const picture = panes[name].picture;
    if (!picture) return null;
    const box = panes[name].canvas.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return null;
    const x = Math.floor(((event.clientX - box.left) / box.width) * picture.width);
    const y = Math.floor(((event.clientY - box.top) / box.height) * picture.height);
    return { x: Math.min(Math.max(x, 0), picture.width - 1), y: Math.min(Math.max(y, 0), picture.height - 1) };
}

// One loupe request at a time; the latest pointer position waits for it.
function pointAt(name, event) {
    const picture = panes[name].picture;
    if (!picture || picture.step === 1) return;
    const point = picturePoint(name, event);
    if (!point) return;
    loupe.next = { picture, point };
    if (!loupe.pending) drawLoupe();
}

async function drawLoupe() {
    loupe.pending = true;
    while (loupe.next) {
        const { picture, point } = loupe.next;
        loupe.next = null;
        const left = Math.max(0, Math.min(point.x - loupeSize / 2, picture.width - loupeSize));
        const firstLine = Math.max(0, Math.min(point.y - loupeSize / 2, picture.height - loupeSize));
        const lineCount = Math.min(loupeSize, picture.height - firstLine);
        try {
            const pixels = await ask("preview", { firstLine, lineCount, step: 1, left, width: loupeSize },
                                     { file: picture.file });
            const context = elements.loupe.getContext("2d");
            context.clearRect(0, 0, loupeSize, loupeSize);
            if (pixels.width > 0 && pixels.height > 0) {
                const rgba = new Uint8ClampedArray(pixels.rgba.buffer, pixels.rgba.byteOffset,
                                                   pixels.width * pixels.height * 4);
                context.putImageData(new ImageData(rgba, pixels.width, pixels.height), 0, 0);
            }
            // Where the loupe looks, for whoever reads its pixels.
            Object.assign(elements.loupe.dataset, { left, top: firstLine, pane: picture === panes.before.picture ? "before" : "after" });
        } catch {
            break;  // cancelled or refused: the next pointer move tries again
        }
    }
    loupe.pending = false;
}
