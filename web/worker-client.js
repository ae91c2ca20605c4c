// The page's side of the worker that owns the program: one request, one
// reply, each request named by a number. A file's bytes travel to the worker
// once; later requests name the file. Cancel ends the worker at once (so the
// run ends wherever it is and leaves nothing) and starts a fresh one.

let worker = null;
let nextId = 1;
let nextFileId = 1;
const waiting = new Map();  // request id -> {resolve, reject, onProgress}
const filesHeld = new Set();  // ids of the files the current worker holds

// Every file the worker may hold, picked or made, is named by one of these.
export function newFileId() {
    return nextFileId++;
}

// A request ended by Cancel rejects with this error, marked `cancelled`.
function cancelledError() {
    const error = new Error("Cancelled.");
    error.cancelled = true;
    return error;
}

function startWorker() {
    worker = new Worker(new URL("./worker.js", import.meta.url), { type: "module" });
    filesHeld.clear();
    worker.onmessage = ({ data }) => {
        const entry = waiting.get(data.id);
        if (!entry) return;
        if (data.progress) {
            entry.onProgress?.(data.progress.done, data.progress.total);
            return;
        }
        waiting.delete(data.id);
        if ("failure" in data) entry.reject(new Error(data.failure));
        else entry.resolve(data.reply);
    };
    worker.onerror = (event) => {
        event.preventDefault();
        failAll(new Error(event.message || "The program could not be started."));
    };
}

function failAll(error) {
    for (const entry of waiting.values()) entry.reject(error);
    waiting.clear();
}

// Sends one request; resolves with the worker's reply. `file` is a record
// {id, bytes, name}: its bytes go along only when this worker lacks them.
export function ask(kind, fields = {}, { file = null, onProgress = null } = {}) {
    if (!worker) startWorker();
    const id = nextId++;
    const request = { id, kind, ...fields };
    if (file) {
        request.file = { id: file.id, name: file.name };
        if (!filesHeld.has(file.id)) {
            request.file.bytes = file.bytes;
            filesHeld.add(file.id);
        }
    }
    return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject, onProgress });
        worker.postMessage(request);
    });
}

// Tells the worker to let go of a file's bytes.
export function forget(file) {
    if (!worker || !filesHeld.has(file.id)) return;
    filesHeld.delete(file.id);
    worker.postMessage({ id: 0, kind: "forget", file: { id: file.id } });
}

// Ends every request at once: the worker is terminated mid-run and a new
// one takes its place at the next request.
export function cancelAll() {
    worker?.terminate();
    worker = null;
    filesHeld.clear();
    failAll(cancelledError());
}
