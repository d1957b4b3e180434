// The lines of text every board page keeps up to date: any element's by its id, and the line
// that says whether the page follows its server.

export function setText(id, text) {
  document.getElementById(id).textContent = text;
}

// The #connection line: its state ("waiting", "live" or "lost"), which is also its class for
// the style, and what it says.
export function showConnection(state, text) {
  const line = document.getElementById("connection");
  line.className = state;
  line.textContent = text;
}
