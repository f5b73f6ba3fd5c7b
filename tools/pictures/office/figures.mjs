// The office people as pixel grids (32×32 for a standing figure). Half rows are mirrored.
import { hex } from "./pixel-grid.mjs";

const base = {
  o: hex("#22182a"), // outline
  L: hex("#fbd9b5"), // skin light
  S: hex("#eeb48a"), // skin mid
  s: hex("#c98660"), // skin shade
  e: hex("#2a1d33"), // eyes
  b: hex("#f4a08e"), // cheeks
  W: hex("#f6f4ee"), // shirt
  w: hex("#c5c2d6"), // shirt shade
  k: hex("#2c2230"), // shoes
  K: hex("#6a5a66"), // shoe shine
};

export const palettes = {
  male: {
    ...base,
    i: hex("#8f5e3c"),
    H: hex("#5e3b24"),
    h: hex("#3b2416"),
    u: hex("#5f7fd0"),
    C: hex("#37539e"),
    c: hex("#24346a"),
    P: hex("#2f3f7a"),
    R: hex("#d63d47"),
    r: hex("#8e1f2f"),
  },
  female: {
    ...base,
    i: hex("#d07a44"),
    H: hex("#98502a"),
    h: hex("#62301a"),
    u: hex("#6f86c8"),
    C: hex("#3e5196"),
    c: hex("#283768"),
    P: hex("#33457f"),
    R: hex("#e0485a"),
    r: hex("#9a2438"),
  },
};

export const maleStand = [
  "................",
  "...........ooooo",
  ".........ooHHHHH",
  "........oHHHHiiH",
  ".......ohHHHiiHH",
  ".......ohHHHHHHH",
  "......ohhHHHHHHH",
  "......ohhHhHHHhH",
  "......ohhhLhHHhL",
  "......ohhLLLhLLL",
  "......ohLLLLLLLL",
  "......ohLLLeLLLL",
  "......osLLLeLLLL",
  "......osLbLLLLLL",
  ".......osSLLLLLs",
  "........ossSSSSS",
  "..........ooosSS",
  "........ooCCoWWR",
  ".......oCCCCuWWR",
  ".......ocCCCCuWr",
  "......ocCCCCCuWR",
  "......ocCoCCCCuR",
  "......ocCoCCCCCr",
  "......ocCoCCCCCC",
  "......oLSocccccc",
  ".......oooPPPPPo",
  ".........oPPPPPo",
  ".........ocPPPPo",
  ".........ocPPPPo",
  ".........ocPPPPo",
  ".........okkKKko",
  "..........ooooo.",
];

export const femaleStand = [
  "................",
  "...........ooooo",
  ".........ooHHHHH",
  "........oHHHiiHH",
  ".......ohHHiiHHH",
  "......ohHHHHHHHH",
  "......ohHHHHHHHH",
  ".....ohhHHhHHHHh",
  ".....ohhHhhHHhhH",
  ".....ohhhLhhhLLh",
  ".....ohhLLLLLLLL",
  ".....ohhLLeeLLLL",
  ".....ohsLLLeLLLL",
  ".....ohsLbLLLLLL",
  ".....ohhsLLLLLLs",
  ".....ohhossSSSSS",
  ".....ohhhoooosSS",
  ".....ohhowWWoWRr",
  "....ohhowWWCoWWR",
  "....ohhowWCCCoWW",
  "....ohhowWCCCCoW",
  ".....oooowCCCCCo",
  "......owWoCCCCCC",
  "......owWoCCCCCC",
  "......oLSocccccc",
  ".......ocCCCCCCC",
  "......ocCCCCuCCC",
  "......oocccccccc",
  ".........oSLLo..",
  ".........osSLo..",
  ".........okkKo..",
  "..........ooo...",
];

export const maleBack = [
  "................",
  "...........ooooo",
  ".........ooHHHHH",
  "........oHHHHiiH",
  ".......ohHHHiiHH",
  ".......ohHHHHHHH",
  "......ohhHHHHHHH",
  "......ohhHHHHHHH",
  "......ohhHHHHHHH",
  "......ohhhHHHHHH",
  "......ohhhHHHHHH",
  ".....oSohhhHHHHH",
  ".....oSohhhhHHHH",
  "......oohhhhhhhh",
  ".......ohhhhhhhh",
  "........oohhhhhh",
  "..........oosSSS",
  "........ooCCCoWW",
  ".......oCCCCCCCc",
  ".......ocCCCCCCc",
  "......ocCCCCCCCc",
  "......ocCoCCCCCc",
  "......ocCoCCCCCc",
  "......ocCoCCCCcc",
  "......oLSocccccc",
  ".......oooPPPPPo",
  ".........oPPPPPo",
  ".........ocPPPPo",
  ".........ocPPPPo",
  ".........ocPPPPo",
  ".........okkkkko",
  "..........ooooo.",
];

export const femaleBack = [
  "................",
  "...........ooooo",
  ".........ooHHHHH",
  "........oHHHiiHH",
  ".......ohHHiiHHH",
  "......ohHHHHHHHH",
  "......ohHHHHHHHH",
  ".....ohhHHHHHHHH",
  ".....ohhHHHHHHHH",
  ".....ohhHHHHHHHH",
  ".....ohhHHiHHHHH",
  ".....ohhHHiHHHHH",
  ".....ohhHHHiHHHH",
  ".....ohhHHHiHHHH",
  ".....ohhhHHHHHHH",
  ".....ohhhHHHHHHH",
  ".....ohhhhHHHHHH",
  ".....ohhhhHHHHHH",
  "....owohhhhHHHHH",
  "....owWohhhhhHHH",
  "....owWohhhhhhhh",
  ".....owWohhhhhhh",
  "......owWoohhhhh",
  "......owWoCCoooo",
  "......oLSocccccc",
  ".......ocCCCCCCC",
  "......ocCCCCCCCC",
  "......oocccccccc",
  ".........oSSSo..",
  ".........osSSo..",
  ".........okkko..",
  "..........ooo...",
];

/**
 * Seated at the desk and typing: the standing figure from the waist up, the forearms brought
 * forward onto the desk top (which hides the rest).
 */
function seated(stand) {
  return [
    ...stand.slice(0, 21),
    ".......ocCCCCCCC",
    "......oLLoCCCCCC",
    ".......oLLoooooo",
  ];
}

export const maleSit = seated(maleStand);
export const femaleSit = seated(femaleStand);
