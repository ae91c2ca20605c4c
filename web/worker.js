// The worker that owns the program: every request is one call of the
// module's (a description, a check, a whole conversion, a preview's pixels,
// an import), answered by one reply with the same id. The page never waits
// on the module itself, and Cancel ends this worker mid-run.

import { load } from "./kestrane.js";

const kestrane = load();
const files = new Map();  // file id -> {name, bytes}, as the page sent them
const progressInterval = 50;  // milliseconds between two progress messages

self.onmessage = async ({ data: request }) => {
    if (request.file?.bytes) files.set(request.file.id, { name: request.file.name, bytes: request.file.bytes });
    if (request.kind === "forget") {
        files.delete(request.file.id);
        return;
    }
    try {
        const reply = await answer(await kestrane, request);
        self.postMessage({ id: request.id, reply }, transfersOf(reply));
    } catch (error) {
        self.postMessage({ id: request.id, failure: String(error?.message ?? error) });
    }
};

function fileOf(request) {
    const file = files.get(request.file?.id);
    if (!file) throw new Error("The worker does not hold this file.");
    return file;
}

async function answer(program, request) {
    switch (request.kind) {
    case "describe": {
        const file = fileOf(request);
        return program.describe(file.bytes, file.name);
    }
    case "checkOption": {
        const file = fileOf(request);
        return program.checkOption(file.bytes, file.name, request.word);
    }
    case "checkFactor": {
        const file = fileOf(request);
        return program.checkFactor(request.text, file.bytes, file.name);
    }
    case "checkRaster": {
        const file = fileOf(request);
        return program.checkRaster(request.numbers, file.bytes, file.name);
    }
    case "convert":
        return convert(program, request);
    case "preview":
        return preview(program, request);
    case "import":
        return importPicture(program, request);
    default:
        throw new Error(`Unknown request ${request.kind}.`);
    }
}

function convert(program, request) {
    const file = fileOf(request);
    let last = 0;
    const onProgress = (done, total) => {
        const now = performance.now();
        if (done < total && now - last < progressInterval) return;
        last = now;
        self.postMessage({ id: request.id, progress: { done, total } });
    };
    return program.convert(file.bytes, file.name, request.option, {
        factor: request.factor, raster: request.raster, outputName: request.outputName, onProgress,
    });
}

// Lines firstLine.. of the picture as colour pixels, every step-th pixel of
// every step-th line; with a column range, only those columns, so that the
// page never holds more than it shows.
function preview(program, request) {
    const file = fileOf(request);
    const { firstLine = 0, lineCount, step = 1, left = 0, width = 0 } = request;
    const pixels = program.preview(file.bytes, { firstLine, lineCount, step, firstColumn: left, columnCount: width });
    if (pixels.status !== undefined && pixels.status !== 0) throw new Error(pixels.message || "No preview.");
    return { width: pixels.width, height: pixels.height, rgba: pixels.rgba };
}

// A PNG, JPEG, GIF (its first frame), BMP or WebP file, decoded by the
// browser as it is stored (no colour-space conversion, alpha kept apart),
// optionally scaled to a width, and brought in through the program's
// encoder as a true-colour picture.
async function importPicture(program, request) {
    const file = fileOf(request);
    const options = { colorSpaceConversion: "none", premultiplyAlpha: "none" };
    if (request.width) Object.assign(options, { resizeWidth: request.width, resizeQuality: "high" });
    let bitmap;
    try {
        bitmap = await createImageBitmap(new Blob([file.bytes]), options);
    } catch {
        return { status: 1, output: null, message: "The browser cannot decode this file as a picture." };
    }
    const { width, height } = bitmap;
    let reader = null;
    try {
        // The program asks for a strip of lines at a time, read into its memory.
        reader = textureReader(bitmap) ?? canvasReader(bitmap);
        return program.importRgba(reader.read, width, height);
    } catch {
        return { status: 1, output: null, message: "The picture is too large for this browser's canvas." };
    } finally {
        reader?.close();
        bitmap.close();
    }
}

// A picture's pixels as stored, through a WebGL texture, which keeps colours
// apart from their alpha; null where WebGL is missing or the picture exceeds
// its largest texture.
function textureReader(bitmap) {
    const gl = new OffscreenCanvas(1, 1).getContext("webgl2", { premultipliedAlpha: false });
    if (!gl) return null;
    const largest = gl.getParameter(gl.MAX_TEXTURE_SIZE);
    const texture = gl.createTexture();
    const framebuffer = gl.createFramebuffer();
    const close = () => {
        gl.deleteFramebuffer(framebuffer);
        gl.deleteTexture(texture);
        gl.getExtension("WEBGL_lose_context")?.loseContext();
    };
    if (bitmap.width > largest || bitmap.height > largest) {
        close();
        return null;
    }
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE || gl.getError() !== gl.NO_ERROR) {
        close();
        return null;
    }
    // The texture's first row is the picture's first line, and readPixels counts rows from there.
    const read = (first, count, into) => {
        gl.readPixels(0, first, bitmap.width, count, gl.RGBA, gl.UNSIGNED_BYTE, into);
        if (gl.getError() !== gl.NO_ERROR) throw new Error("The texture could not be read.");
    };
    return { read, close };
}

// Through a 2D canvas, which keeps colours multiplied by their alpha: exact
// for opaque pixels, rounded for partly transparent ones. A band of lines at
// a time on a canvas of that band's size: no canvas of the whole picture,
// which may exceed what a canvas holds and would then stay blank.
function canvasReader(bitmap) {
    const { width } = bitmap;
    const band = Math.min(1024, Math.max(1, Math.floor((1 << 20) / (width * 4))));  // about a megabyte
    const context = new OffscreenCanvas(width, Math.min(band, bitmap.height)).getContext("2d", { willReadFrequently: true });
    const read = (first, count, into) => {
        for (let done = 0; done < count; done += band) {
            const lines = Math.min(band, count - done);
            context.clearRect(0, 0, width, lines);
            context.drawImage(bitmap, 0, first + done, width, lines, 0, 0, width, lines);
            into.set(context.getImageData(0, 0, width, lines).data, done * width * 4);
        }
    };
    return { read, close: () => {} };
}

function transfersOf(reply) {
    return [reply?.output?.buffer, reply?.rgba?.buffer].filter(Boolean);
}
