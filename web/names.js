// The names the page gives what it makes: the input's name with the option
// (landscape.QVF and B give landscape-B.QVF), the raw raster of U as .raw.

export function stemOf(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? name.slice(0, dot) : name;
}

export function resultName(inputName, word) {
    return `${stemOf(inputName)}-${word}.${word === "U" ? "raw" : "QVF"}`;
}

export function importedName(sourceName) {
    return `${stemOf(sourceName)}.QVF`;
}

export function previewName(downloadName) {
    return `${stemOf(downloadName)}.png`;
}

// Names in one archive must differ: a second "a-B.QVF" becomes "a-B (2).QVF".
export function uniqueNames(names) {
    const seen = new Map();
    return names.map((name) => {
        const count = (seen.get(name) ?? 0) + 1;
        seen.set(name, count);
        if (count === 1) return name;
        const stem = stemOf(name);
        return `${stem} (${count})${name.slice(stem.length)}`;
    });
}

// The program's lines begin with two blanks; the page shows them without.
export function lastLineOf(text) {
    const lines = (text ?? "").split(/\r?\n|\r/).map((line) => line.trim()).filter(Boolean);
    return lines.at(-1) ?? "";
}
