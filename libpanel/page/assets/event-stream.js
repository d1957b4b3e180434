// An event stream of the server that is opened again whenever it is lost. The browser
// reconnects by itself after a dropped connection, but not after a refused one (every
// viewer's place taken, the server gone while it restarts): then it is opened anew.

const REOPEN_MS = 1000;

// Opens url (or the address a function gives, asked anew at each opening: one that carries a
// token may change); each event named in listeners goes, its data parsed as JSON, to its
// listener. opened() is called whenever the stream is live, lost() whenever it is not.
export function followEvents(url, listeners, opened, lost) {
  const source = new EventSource(typeof url === "function" ? url() : url);
  source.addEventListener("open", opened);
  for (const [name, listener] of Object.entries(listeners)) {
    source.addEventListener(name, (event) => listener(JSON.parse(event.data)));
  }
  source.addEventListener("error", () => {
    lost();
    if (source.readyState === EventSource.CLOSED) setTimeout(() => followEvents(url, listeners, opened, lost), REOPEN_MS);
  });
}
