// Downloads through a link to an object URL, released once the browser has
// taken the file: the program's bytes as they are, a canvas as PNG, and
// several files as one ZIP archive.

import { zipSync } from "./fflate.js";
import { uniqueNames } from "./names.js";

const releaseDelay = 10000;  // milliseconds: the browser reads the URL after the click returns

export function saveBlob(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), releaseDelay);
}

export function saveBytes(bytes, name) {
    saveBlob(new Blob([bytes], { type: "application/octet-stream" }), name);
}

export function savePng(canvas, name) {
    return new Promise((resolve, reject) => {
        canvas.toBlob((blob) => {
            if (!blob) {
                reject(new Error("The browser could not make a PNG of this preview."));
                return;
            }
            saveBlob(blob, name);
            resolve();
        }, "image/png");
    });
}

// entries: [{name, bytes}], each under its own name in the archive.
export function saveZip(entries, name) {
    const names = uniqueNames(entries.map((entry) => entry.name));
    const archive = {};
    entries.forEach((entry, i) => { archive[names[i]] = entry.bytes; });
    saveBlob(new Blob([zipSync(archive)], { type: "application/zip" }), name);
}
