// The dithering options side by side: the same part of the picture as each
// dithering option the program offers for it gives that part, every tile the
// program's own output of the whole picture, cut to the part. A click on a
// tile chooses its option.

import { ask, forget, newFileId } from "./worker-client.js";
import { drawPixels } from "./preview.js";

export const ditheringWords = ["B", "BG", "BU", "BUG", "S", "SG", "SU", "SUG", "T"];
const regionWidth = 120;   // picture pixels of the part compared
const regionHeight = 90;

// The part around a point, kept inside the picture.
export function regionAround(header, x, y) {
    const width = Math.min(regionWidth, header.width);
    const height = Math.min(regionHeight, header.height);
    const left = Math.max(0, Math.min(Math.round(x - width / 2), header.width - width));
    const top = Math.max(0, Math.min(Math.round(y - height / 2), header.height - height));
    return { left, top, width, height };
}

export function offeredDithering(options) {
    return options.filter((option) => ditheringWords.includes(option.word));
}

// Makes one tile per dithering option in `tiles`; `choose(word)` is called
// when one is clicked; `onProgress(done, total)` counts the options made.
export async function compareOptions(tiles, file, region, { choose, onProgress }) {
    tiles.replaceChildren();
    Object.assign(tiles.dataset, {
        left: region.left, top: region.top, width: region.width, height: region.height,
    });
    const options = offeredDithering(file.description.options);
    let done = 0;
    for (const option of options) {
        const tile = makeTile(option, choose);
        tiles.append(tile.button);
        const result = await ask("convert", { option: option.word }, { file });
        if (result.status !== 0 || !result.output) {
            tile.caption.textContent += ` (${result.stderr.trim() || "no output"})`;
        } else {
            const output = { id: newFileId(), name: `${option.word}.QVF`, bytes: result.output };
            try {
                const pixels = await ask("preview", {
                    firstLine: region.top, lineCount: region.height, step: 1,
                    left: region.left, width: region.width,
                }, { file: output });
                drawPixels(tile.canvas, pixels);
            } finally {
                forget(output);
            }
        }
        onProgress?.(++done, options.length);
    }
}

function makeTile(option, choose) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "tile";
    button.dataset.option = option.word;
    const canvas = document.createElement("canvas");
    canvas.width = 0;
    canvas.height = 0;
    const caption = document.createElement("span");
    const word = document.createElement("strong");
    word.textContent = option.word;
    caption.append(word, ` ${option.description}`);
    button.append(canvas, caption);
    button.addEventListener("click", () => choose(option.word));
    return { button, canvas, caption };
}
