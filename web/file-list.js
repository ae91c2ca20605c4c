// The picked files: how each is read (a QVF picture as it is; PNG, JPEG,
// GIF, BMP and WebP through the browser's decoder and the program's encoder),
// and the list that shows them, one the current.

import { ask, forget, newFileId } from "./worker-client.js";
import { importedName } from "./names.js";

// What the browser decodes: known by the file's first bytes or its type.
const imageSignatures = [
    [0x89, 0x50, 0x4e, 0x47],  // PNG
    [0xff, 0xd8, 0xff],        // JPEG
    [0x47, 0x49, 0x46, 0x38],  // GIF8
    [0x42, 0x4d],              // BM
];

function isBrowserPicture(blob, bytes) {
    const starts = (signature) => signature.every((byte, i) => bytes[i] === byte);
    const webp = bytes.length >= 12 && String.fromCharCode(...bytes.subarray(0, 4)) === "RIFF" &&
                 String.fromCharCode(...bytes.subarray(8, 12)) === "WEBP";
    return imageSignatures.some(starts) || webp || /^image\/(png|jpeg|gif|bmp|webp)$/.test(blob.type);
}

// One entry of the list. `bytes` is what the program reads: the file itself,
// or for a browser picture the QVF picture made of it.
function makeFile(name, bytes) {
    return {
        id: newFileId(), name, bytes, sourceName: name, imported: false,
        failure: "", description: null, answers: null, result: null,
    };
}

// Reads one picked or dropped file and asks the program what it is.
export async function readFile(blob, importWidth) {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const file = makeFile(blob.name, bytes);
    if (isBrowserPicture(blob, bytes)) {
        const made = await ask("import", { width: importWidth }, { file });
        forget(file);
        if (made.status !== 0 || !made.output) {
            file.failure = (made.message ?? "").trim() || "The picture could not be brought in.";
            file.bytes = new Uint8Array(0);
            return file;
        }
        Object.assign(file, {
            id: newFileId(), name: importedName(blob.name), bytes: made.output, imported: true,
        });
    }
    file.description = await ask("describe", {}, { file });
    // A file that is no picture is still offered the raw import.
    if (file.description.options.length === 0) file.failure = refusalOf(file.description);
    return file;
}

// A file the program describes and offers options for.
export function isConvertible(file) {
    return Boolean(file && !file.failure && file.description?.options.length > 0);
}

function refusalOf(description) {
    return [description.message, ...(description.reason ?? [])].map((line) => line.trim()).filter(Boolean).join("  ");
}

export function removeFile(file) {
    forget(file);
    if (file.result?.file) forget(file.result.file);
}

// The list: a button per file that makes it current, its state, and a
// button that removes it; both wait while a conversion runs.
export function showFileList(list, files, current, busy, { select, remove }) {
    // The list is made anew each time; the button at the keyboard's place
    // keeps it (after a removal, the one that took that place).
    const buttonsBefore = [...list.querySelectorAll("button")];
    const focused = buttonsBefore.indexOf(document.activeElement);
    list.replaceChildren();
    for (const file of files) {
        const item = document.createElement("li");
        item.classList.toggle("current", file === current);
        const name = document.createElement("button");
        name.type = "button";
        name.className = "file-name";
        name.textContent = file.sourceName;
        name.setAttribute("aria-pressed", String(file === current));
        name.disabled = busy;
        name.addEventListener("click", () => select(file));
        const state = document.createElement("span");
        state.className = "file-state";
        state.textContent = stateOf(file);
        const removal = document.createElement("button");
        removal.type = "button";
        removal.className = "remove";
        removal.textContent = "Remove";
        removal.setAttribute("aria-label", `Remove ${file.sourceName}`);
        removal.disabled = busy;
        removal.addEventListener("click", () => remove(file));
        item.append(name, " ", state, " ", removal);
        list.append(item);
    }
    const buttons = list.querySelectorAll("button");
    if (focused >= 0 && buttons.length > 0) buttons[Math.min(focused, buttons.length - 1)].focus();
}

function stateOf(file) {
    if (file.failure) return file.failure;
    if (file.result?.file) return `converted: ${file.result.downloadName}`;
    if (file.result) return file.result.message;
    return file.imported ? `brought in as ${file.name}` : "";
}
