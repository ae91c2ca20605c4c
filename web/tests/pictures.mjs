// What the tests know of pictures, written apart from the program: the
// header's few fields, the colour pixels of the raw lines that option U
// writes, the colour a transparent pixel takes over white, and small GIF,
// BMP and PNG writers (a canvas writes neither GIF nor BMP, and keeps no
// exact colour under a partial alpha).
import { crc32, deflateSync } from "node:zlib";

export function headerOf(bytes) {
    const word = (at) => bytes[at] | (bytes[at + 1] << 8);
    return {
        bitsPerPixel: bytes[3],
        width: word(8) - word(4) + 1,
        height: word(10) - word(6) + 1,
        planes: bytes[65],
        colorMap: bytes.subarray(16, 64),
    };
}

// The colour pixels of a picture, or of a part of it, from the raw lines of
// its U output: black and white (a 1 bit is white), planar 1-bit colour
// through the header's 16-colour map, and true colour (a line's red, green
// and blue planes).
export function pixelsFromRaw(header, raw, part = { left: 0, top: 0, width: header.width, height: header.height }) {
    const { height, planes, bitsPerPixel } = header;
    const stride = raw.length / height / planes;  // U writes widened, even lines
    const rgba = new Uint8ClampedArray(part.width * part.height * 4);
    for (let row = 0; row < part.height; ++row) {
        const y = part.top + row;
        const line = raw.subarray(y * stride * planes, (y + 1) * stride * planes);
        for (let column = 0; column < part.width; ++column) {
            const x = part.left + column;
            let colour;
            if (bitsPerPixel === 8 && planes === 3) {
                colour = [line[x], line[stride + x], line[2 * stride + x]];
            } else if (bitsPerPixel === 1) {
                let index = 0;
                for (let p = 0; p < planes; ++p) index |= ((line[p * stride + (x >> 3)] >> (7 - (x & 7))) & 1) << p;
                colour = planes === 1 ? (index ? [255, 255, 255] : [0, 0, 0])
                                      : [...header.colorMap.subarray(index * 3, index * 3 + 3)];
            } else {
                throw new Error(`no raw reader for ${bitsPerPixel} bits in ${planes} planes`);
            }
            rgba.set([...colour, 255], (row * part.width + column) * 4);
        }
    }
    return rgba;
}

// A pixel laid over white: round((a × c + (255 − a) × 255) / 255) a channel.
export function overWhite(rgba) {
    const out = new Uint8ClampedArray(rgba.length);
    for (let i = 0; i < rgba.length; i += 4) {
        const a = rgba[i + 3];
        for (let c = 0; c < 3; ++c) out[i + c] = Math.round((a * rgba[i + c] + (255 - a) * 255) / 255);
        out[i + 3] = 255;
    }
    return out;
}

// The first place two pixel arrays differ, or null.
export function firstDifference(actual, expected, width) {
    if (actual.length !== expected.length) return `${actual.length} bytes against ${expected.length}`;
    for (let i = 0; i < actual.length; ++i) {
        if (actual[i] !== expected[i]) {
            const pixel = i >> 2;
            return `pixel (${pixel % width}, ${Math.floor(pixel / width)}) channel ${i & 3}: ` +
                   `${actual[i]} against ${expected[i]}`;
        }
    }
    return null;
}

// A GIF of one frame or more, all of the picture's size: each frame's
// `indices` (one byte a pixel) into one palette of up to 256 colours. The LZW
// stream is written with 9-bit codes and a clear code before the table would
// grow, so every pixel is a code of its own.
export function writeGif(width, height, palette, ...frames) {
    const bytes = [];
    const word = (value) => bytes.push(value & 255, value >> 8);
    bytes.push(...Buffer.from("GIF89a"));
    word(width);
    word(height);
    bytes.push(0xf7, 0, 0);  // a global table of 256 colours
    for (let i = 0; i < 256; ++i) bytes.push(...(palette[i] ?? [0, 0, 0]));
    for (const indices of frames) {
        bytes.push(0x21, 0xf9, 4, 0, 10, 0, 0, 0);  // each frame shown for a tenth of a second
        bytes.push(0x2c);
        word(0);
        word(0);
        word(width);
        word(height);
        bytes.push(0, 8);  // no local table; LZW minimum code size 8
        const clear = 256;
        const end = 257;
        const codes = [clear];
        indices.forEach((index, i) => {
            if (i > 0 && i % 254 === 0) codes.push(clear);
            codes.push(index);
        });
        codes.push(end);
        const stream = [];
        let buffer = 0;
        let bits = 0;
        for (const code of codes) {
            buffer |= code << bits;
            bits += 9;
            while (bits >= 8) {
                stream.push(buffer & 255);
                buffer >>= 8;
                bits -= 8;
            }
        }
        if (bits > 0) stream.push(buffer & 255);
        for (let i = 0; i < stream.length; i += 255) {
            const block = stream.slice(i, i + 255);
            bytes.push(block.length, ...block);
        }
        bytes.push(0);
    }
    bytes.push(0x3b);
    return Buffer.from(bytes);
}

// A BMP of 24-bit pixels from opaque RGBA ones: lines bottom up, in blue,
// green, red order, each padded to four bytes.
export function writeBmp(width, height, rgba) {
    const stride = Math.ceil((width * 3) / 4) * 4;
    const bytes = Buffer.alloc(54 + stride * height);
    bytes.write("BM", 0, "latin1");
    bytes.writeUInt32LE(bytes.length, 2);
    bytes.writeUInt32LE(54, 10);      // where the pixels start
    bytes.writeUInt32LE(40, 14);      // the size of the information header
    bytes.writeInt32LE(width, 18);
    bytes.writeInt32LE(height, 22);   // positive: the last line first
    bytes.writeUInt16LE(1, 26);       // planes
    bytes.writeUInt16LE(24, 28);      // bits a pixel
    bytes.writeUInt32LE(stride * height, 34);
    for (let y = 0; y < height; ++y) {
        const line = 54 + (height - 1 - y) * stride;
        for (let x = 0; x < width; ++x) {
            const pixel = (y * width + x) * 4;
            bytes.set([rgba[pixel + 2], rgba[pixel + 1], rgba[pixel]], line + x * 3);
        }
    }
    return bytes;
}

// A PNG of 8-bit RGBA pixels, each line unfiltered: the file holds exactly
// these colours and alphas.
export function writePng(width, height, rgba) {
    const chunk = (type, data) => {
        const bytes = Buffer.alloc(12 + data.length);
        bytes.writeUInt32BE(data.length, 0);
        bytes.write(type, 4, "latin1");
        data.copy(bytes, 8);
        bytes.writeUInt32BE(crc32(bytes.subarray(4, 8 + data.length)), 8 + data.length);
        return bytes;
    };
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header[8] = 8;  // bits a channel
    header[9] = 6;  // red, green, blue and alpha
    const lines = Buffer.alloc((width * 4 + 1) * height);
    for (let y = 0; y < height; ++y) lines.set(rgba.subarray(y * width * 4, (y + 1) * width * 4), y * (width * 4 + 1) + 1);
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header),
                          chunk("IDAT", deflateSync(lines)), chunk("IEND", Buffer.alloc(0))]);
}
