// paneld's page: the board as the real board acknowledged it (the screen at load, then every
// frame event), the link's figures, the apps in the loop, the remote's keys as they come, and
// the controls of the API: a line to notify, a picture to drop or choose, the loop's steps.
import { createLedBoard, fitLeds, requestLedDraw, takeBase64Frame, watchPixelRatio } from "/led-board.js";
import { followEvents } from "/event-stream.js";
import { setText, showConnection } from "/page-lines.js";
import { apiRead, apiRequest, askAgain, eventsAddress, refusalOf, refusedRead, tokenQuestions } from "/api.js";

const STATS_EVERY_MS = 1000;
const FRAME_REFRESH_MS = 200;   // the figures after a frame, at most this often
const RETRY_MS = 1000;
const KEYS_SHOWN = 12;
// A picture's Content-Type by its name's ending, for the kinds a browser does not name.
const PICTURE_TYPES = {
  png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", gif: "image/gif", webp: "image/webp",
  tif: "image/tiff", tiff: "image/tiff", pnm: "image/x-portable-anymap", ppm: "image/x-portable-anymap",
  pgm: "image/x-portable-anymap", pbm: "image/x-portable-anymap", rgb: "image/x-rgb",
  bin: "application/octet-stream",
};

const canvas = document.getElementById("board");
let leds = null;   // made once the API has said the canvas's size

// What the page knows of the board; also read by the tests.
const board = {
  columns: 0,            // the canvas's size in LEDs, from /api/stats
  rows: 0,
  get bits() {
    return leds === null ? new Uint8Array(0) : leds.bits;
  },
  frames: 0,             // the count of the frame in bits (0: none acknowledged yet)
  drawnFrames: -1,       // the count of the frame on the canvas; -1 before the first
  fromStream: false,     // bits came from the event stream: newer than any screen read
  get pitch() {          // device pixels from one LED's centre to the next
    return leds === null ? 0 : leds.pitch;
  },
  connection: "waiting",
  stats: null,           // the last /api/stats
  apps: [],              // the last /api/apps
  keys: [],              // the key events since the page opened, oldest first
  result: "",            // what the last action brought
  get tokenQuestions() { // times the page asked for the token
    return tokenQuestions();
  },
};
window.paneldBoard = board;

function setConnection(state, text) {
  board.connection = state;
  showConnection(state, text);
}

function showResult(text, failed = false) {
  board.result = text;
  const line = document.getElementById("result");
  line.textContent = text;
  line.className = failed ? "failed" : "";
}

// --- The board ---

function noteDrawn() {
  board.drawnFrames = board.frames;
  canvas.dataset.frames = String(board.frames);
}

function fitCanvas() {
  if (leds === null) return;
  fitLeds(leds);
  noteDrawn();
}

function requestDraw() {
  requestLedDraw(leds, noteDrawn);
}

// The canvas for columns x rows LEDs: one board, or a wall of them.
function shapeBoard(columns, rows) {
  if (leds !== null && leds.columns === columns && leds.rows === rows) return;
  leds = createLedBoard(canvas, columns, rows);
  board.columns = columns;
  board.rows = rows;
  canvas.setAttribute("aria-label", `The board as it last acknowledged a frame: ${columns} by ${rows} LEDs`);
  fitCanvas();
}

function takeFrame(frame) {
  if (leds === null) return;
  takeBase64Frame(leds, frame.bits);
  board.frames = frame.frames;
  board.fromStream = true;
  requestDraw();
  refreshSoon();
}

// The screen as it stands, unless a frame of the stream, which is newer, came first.
async function readScreen() {
  const answer = await apiRequest("GET", "/api/screen");
  if (!answer.ok) throw refusedRead(answer, await refusalOf(answer));
  const bytes = new Uint8Array(await answer.arrayBuffer());
  if (board.fromStream) return;
  leds.bits.set(bytes.subarray(0, leds.bits.length));
  board.frames = Number(answer.headers.get("X-Frame-Count")) || 0;
  requestDraw();
}

// --- The figures and the apps ---

function describeShowing(showing) {
  if (!showing) return "?";
  if (showing.kind === "app") return `the app ${showing.name}`;
  if (showing.kind === "notification") return `notification ${showing.id}`;
  return "nothing";
}

function showStats(stats) {
  board.stats = stats;
  setText("board-name", stats.board);
  const link = document.getElementById("link");
  link.textContent = stats.link;
  link.className = stats.link === "up" ? "up" : "down";
  setText("showing", describeShowing(stats.showing));
  setText("acknowledged", `${stats.frames_acknowledged} of ${stats.frames_sent} sent`);
  setText("resends", String(stats.resends));
  setText("round-trip", stats.round_trip_ms > 0 ? `${stats.round_trip_ms.toFixed(2)} ms` : "none yet");
}

function describeApp(app) {
  if (app.kind === "text") return `text “${app.text}”${app.scroll ? ", scrolling" : ""}`;
  if (app.kind === "clock") return `clock ${app.format}`;
  return `picture${app.scroll ? ", scrolling" : ""}`;
}

function appItem(app, showing) {
  const item = document.createElement("li");
  item.dataset.app = app.name;
  const name = document.createElement("span");
  name.className = "app-name";
  name.textContent = app.name;
  const what = document.createElement("span");
  what.className = "app-what";
  what.textContent = `${describeApp(app)}, ${app.duration} s`;
  const remove = document.createElement("button");
  remove.type = "button";
  remove.textContent = "Delete";
  remove.setAttribute("aria-label", `Delete the app ${app.name}`);
  remove.addEventListener("click", () => deleteApp(app.name));
  item.append(name, what, remove);
  if (app.name === showing) {
    item.className = "showing";
    item.setAttribute("aria-current", "true");
  }
  return item;
}

let shownApps = "";   // what the list shows, so that it is only made anew (losing focus) when it changes

function showApps(apps) {
  board.apps = apps;
  const showing = board.stats && board.stats.showing && board.stats.showing.kind === "app" ? board.stats.showing.name : "";
  const key = JSON.stringify([apps, showing]);
  if (key === shownApps) return;
  shownApps = key;
  const list = document.getElementById("apps");
  list.replaceChildren(...apps.map((app) => appItem(app, showing)));
  document.getElementById("no-apps").hidden = apps.length > 0;
}

async function refresh() {
  const [stats, apps] = await Promise.all([apiRead("/api/stats"), apiRead("/api/apps")]);
  shapeBoard(stats.canvas.width, stats.canvas.height);
  showStats(stats);
  showApps(apps.apps);
}

// A new frame may show something else: the figures are read again shortly, however fast
// frames come.
let refreshPending = false;

function refreshSoon() {
  if (refreshPending) return;
  refreshPending = true;
  setTimeout(() => {
    refreshPending = false;
    refresh().catch(() => {});
  }, FRAME_REFRESH_MS);
}

// --- The remote ---

const ACTIONS = { next: "the next app", previous: "the app before", dismiss: "dismiss", none: "nothing" };

function takeKey(key) {
  board.keys.push(key);
  const item = document.createElement("li");
  const at = new Date(key.at).toLocaleTimeString();
  item.textContent = `${key.name}: ${ACTIONS[key.action] || key.action}, at ${at}`;
  const list = document.getElementById("keys");
  list.prepend(item);
  while (list.childElementCount > KEYS_SHOWN) list.lastElementChild.remove();
  document.getElementById("no-keys").hidden = true;
}

// --- The controls ---

// A change of the API; its answer shown in the result line, then the figures read anew.
async function change(method, path, body, type, done) {
  try {
    const answer = await apiRequest(method, path, body, type);
    if (answer.ok) showResult(done);
    else showResult(await refusalOf(answer), true);
  } catch (error) {
    showResult(`Could not reach paneld: ${error.message}`, true);
  }
  refresh().catch(() => {});
}

function deleteApp(name) {
  change("DELETE", `/api/apps/${encodeURIComponent(name)}`, null, "", `Deleted the app ${name}.`);
}

function notify(event) {
  event.preventDefault();
  const field = document.getElementById("notify-text");
  const text = field.value;
  if (text.trim() === "") return;
  field.value = "";
  change("POST", "/api/notify", JSON.stringify({ text }), "application/json", `Sent “${text}”.`);
}

function pictureType(file) {
  const ending = file.name.includes(".") ? file.name.split(".").pop().toLowerCase() : "";
  return PICTURE_TYPES[ending] || file.type || "application/octet-stream";
}

function uploadPicture(file) {
  const asApp = document.querySelector("input[name=picture-target]:checked").value === "app";
  const type = pictureType(file);
  if (!asApp) {
    change("POST", "/api/notify", file, type, `Sent the picture ${file.name}.`);
    return;
  }
  const name = document.getElementById("app-name").value.trim();
  if (name === "") {
    showResult("Give the app a name first.", true);
    document.getElementById("app-name").focus();
    return;
  }
  change("PUT", `/api/apps/${encodeURIComponent(name)}`, file, type, `Put the picture ${file.name} as the app ${name}.`);
}

function choosePicture(event) {
  const file = event.target.files[0];
  if (file) uploadPicture(file);
  event.target.value = "";
}

function watchDrops() {
  const area = document.getElementById("drop");
  const over = (event) => {
    event.preventDefault();
    area.classList.add("over");
  };
  area.addEventListener("dragenter", over);
  area.addEventListener("dragover", over);
  area.addEventListener("dragleave", () => area.classList.remove("over"));
  area.addEventListener("drop", (event) => {
    event.preventDefault();
    area.classList.remove("over");
    const file = event.dataTransfer.files[0];
    if (file) uploadPicture(file);
  });
  // A picture dropped beside the area is not opened in place of the page.
  window.addEventListener("dragover", (event) => event.preventDefault());
  window.addEventListener("drop", (event) => event.preventDefault());
}

function wireControls() {
  document.getElementById("notify").addEventListener("submit", notify);
  document.getElementById("picture-file").addEventListener("change", choosePicture);
  document.getElementById("app-name").addEventListener("input", () => {
    document.querySelector("input[name=picture-target][value=app]").checked = true;
  });
  for (const [id, done] of [["next", "The next app."], ["previous", "The app before."],
                            ["dismiss", "Dismissed the notification."]]) {
    document.getElementById(id).addEventListener("click", () => change("POST", `/api/${id}`, null, "", done));
  }
  watchDrops();
}

// --- Starting ---

// After a refused read whose token was not given: until the button asks for it again.
function tokenAgain() {
  const button = document.getElementById("token-again");
  button.hidden = false;
  return new Promise((resume) => button.addEventListener("click", () => {
    button.hidden = true;
    askAgain();
    resume();
  }, { once: true }));
}

// The canvas's size and the figures first (asking for the token when reads need it), then the
// screen as it stands, then the stream of frames and keys.
async function start() {
  for (;;) {
    try {
      await refresh();
      await readScreen();
      break;
    } catch (error) {
      const refused = error.status === 401;
      setConnection("lost", refused ? "paneld shows the board only with its token."
                                    : `Cannot read paneld's board: ${error.message}; trying again…`);
      await (refused ? tokenAgain() : new Promise((resume) => setTimeout(resume, RETRY_MS)));
    }
  }
  followEvents(eventsAddress, { frame: takeFrame, key: takeKey },
               () => setConnection("live", "Live"),
               () => setConnection("lost", "Lost paneld; reconnecting…"));
  setInterval(() => refresh().catch(() => {}), STATS_EVERY_MS);
}

wireControls();
new ResizeObserver(fitCanvas).observe(canvas.parentElement);
window.addEventListener("resize", fitCanvas);
watchPixelRatio(fitCanvas);
start();
