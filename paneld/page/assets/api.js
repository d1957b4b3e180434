// paneld's API as the page uses it: every request with the token once the page has one, the
// token asked for when paneld refuses a request without it (401), and kept in the tab's
// session storage, so that it is asked once, not on every request or reload.

const TOKEN_KEY = "paneld-token";

// The question being asked, shared by every request refused meanwhile; null when none is.
let asking = null;
let questions = 0;   // times the token was asked for since the page opened
// The question was cancelled: the page's own reads in the background do not ask again until
// a change is refused or askAgain() is called; only what the user does asks.
let declined = false;

export function askAgain() {
  declined = false;
}

export function tokenQuestions() {
  return questions;
}

export function savedToken() {
  return sessionStorage.getItem(TOKEN_KEY) || "";
}

// The event stream's address: an EventSource cannot send headers, so a token goes in the query.
export function eventsAddress() {
  const token = savedToken();
  return token === "" ? "/api/events" : `/api/events?token=${encodeURIComponent(token)}`;
}

// Shows the dialog; the token given, or null when it was cancelled.
function askForToken(refused) {
  const dialog = document.getElementById("token-dialog");
  const field = document.getElementById("token");
  document.getElementById("token-reason").textContent = refused
    ? "paneld refused that token. Give the line of its --token-file."
    : "This paneld takes this request only with its token (the line of its --token-file).";
  field.value = "";
  questions += 1;
  return new Promise((resolve) => {
    dialog.addEventListener("close", () => {
      const token = field.value.trim();
      resolve(dialog.returnValue === "use" && token !== "" ? token : null);
    }, { once: true });
    dialog.returnValue = "";
    dialog.showModal();
    field.focus();
  });
}

// The token, asked for once however many requests were refused at the same time; null when
// it is not given.
async function tokenAfterRefusal(tokenSent, method) {
  if (savedToken() !== tokenSent) return savedToken();   // another request has asked meanwhile
  if (method !== "GET") declined = false;
  if (declined) return null;
  if (asking === null) {
    asking = askForToken(tokenSent !== "").then((token) => {
      asking = null;
      if (token !== null) sessionStorage.setItem(TOKEN_KEY, token);
      declined = token === null;
      return token;
    });
  }
  return asking;
}

// A request of the API; its answer, which is paneld's last refusal when the token was not given.
export async function apiRequest(method, path, body = null, type = "") {
  for (;;) {
    const token = savedToken();
    const headers = {};
    if (type !== "") headers["Content-Type"] = type;
    if (token !== "") headers.Authorization = `Bearer ${token}`;
    const answer = await fetch(path, { method, body, headers, cache: "no-store" });
    if (answer.status !== 401) return answer;
    if ((await tokenAfterRefusal(token, method)) === null) return answer;
  }
}

// A JSON read; its value, or an Error with paneld's reason and the answer's status.
export async function apiRead(path) {
  const answer = await apiRequest("GET", path);
  if (!answer.ok) throw refusedRead(answer, await refusalOf(answer));
  return answer.json();
}

export function refusedRead(answer, reason) {
  const error = new Error(reason);
  error.status = answer.status;
  return error;
}

// What paneld said of a refused request: its {"error": ...}, or the status.
export async function refusalOf(answer) {
  try {
    const body = await answer.json();
    if (typeof body.error === "string") return body.error;
  } catch (error) {
    // not JSON: the status says it
  }
  return `${answer.status} ${answer.statusText}`;
}
