// The option list as the program offers it for the picture, in its order with
// its descriptions, and the answers after the option: the expansion factor
// for EB, ES and ET, the five raster numbers for QVF. Each field is checked
// by the program's own check, its refusal shown at the field.

import { ask } from "./worker-client.js";

export const expansionWords = ["EB", "ES", "ET"];
export const rasterWord = "QVF";
const rasterCount = 5;

const byId = (id) => document.getElementById(id);

// The answers of one file: {option, factor, raster}.
export function freshAnswers(options) {
    return { option: options[0]?.word ?? null, factor: "2", raster: Array(rasterCount).fill("") };
}

export function showOptions(options, answers, onChange) {
    const list = byId("option-list");
    list.replaceChildren();
    for (const option of options) {
        const label = document.createElement("label");
        label.className = "option";
        const input = document.createElement("input");
        input.type = "radio";
        input.name = "option";
        input.value = option.word;
        input.checked = option.word === answers.option;
        input.addEventListener("change", () => {
            answers.option = option.word;
            showFields(answers);
            onChange?.();
        });
        const word = document.createElement("strong");
        word.textContent = option.word;
        label.append(input, word, ` ${option.description}`);
        list.append(label);
    }
    byId("factor").value = answers.factor;
    for (let i = 0; i < rasterCount; ++i) byId(`raster-${i}`).value = answers.raster[i];
    showFields(answers);
}

export function chooseOption(answers, word) {
    answers.option = word;
    for (const input of document.querySelectorAll("#option-list input")) input.checked = input.value === word;
    showFields(answers);
}

function showFields(answers) {
    byId("factor-row").hidden = !expansionWords.includes(answers.option);
    byId("raster-row").hidden = answers.option !== rasterWord;
    clearFieldMessages();
}

export function clearFieldMessages() {
    showAt(byId("factor"), byId("factor-message"), "");
    for (let i = 0; i < rasterCount; ++i) showAt(byId(`raster-${i}`), byId(`raster-message-${i}`), "");
}

function showAt(field, place, message) {
    place.textContent = message;
    if (message) field.setAttribute("aria-invalid", "true");
    else field.removeAttribute("aria-invalid");
}

// Keeps the typed answers in the record as they are typed.
export function followFields(currentAnswers) {
    byId("factor").addEventListener("input", (event) => {
        const answers = currentAnswers();
        if (answers) answers.factor = event.target.value;
        showAt(byId("factor"), byId("factor-message"), "");
    });
    for (let i = 0; i < rasterCount; ++i) {
        byId(`raster-${i}`).addEventListener("input", (event) => {
            const answers = currentAnswers();
            if (answers) answers.raster[i] = event.target.value;
            showAt(byId(`raster-${i}`), byId(`raster-message-${i}`), "");
        });
    }
}

// The program's checks of the answers for the option; true when all pass,
// else the refusal stands at its field (the option's own at `optionPlace`).
export async function checkAnswers(file, answers, optionPlace) {
    clearFieldMessages();
    if (expansionWords.includes(answers.option)) {
        const check = await ask("checkFactor", { text: answers.factor }, { file });
        if (!check.ok) {
            showAt(byId("factor"), byId("factor-message"), check.message.trim());
            byId("factor").focus();
            return false;
        }
    }
    if (answers.option === rasterWord) {
        const check = await ask("checkRaster", { numbers: answers.raster }, { file });
        if (!check.ok) {
            const field = Math.min(Math.max(check.field ?? 0, 0), rasterCount - 1);
            showAt(byId(`raster-${field}`), byId(`raster-message-${field}`), check.message.trim());
            byId(`raster-${field}`).focus();
            return false;
        }
    }
    const check = await ask("checkOption", { word: answers.option }, { file });
    if (!check.ok) {
        optionPlace.textContent = check.message.trim();
        return false;
    }
    return true;
}
