// Start page: shows the view that the address fragment asks for and drives
// the shell through its page commands. The shell moves the window on by
// itself once a command succeeds, so success needs no handling here.
(() => {
  "use strict";

  const invoke = (cmd, args) => window.__KORVELLA__.invoke(cmd, args);
  const $ = (id) => document.getElementById(id);

  function fehler(text) {
    $("status").hidden = true;
    $("fehler").hidden = false;
    $("fehler-text").textContent = text;
  }
  window.kvFehler = fehler;

  async function starten() {
    // Leaving a view: drop its fragment from the address, so that the
    // shell's next move to the same fragment is a change (see below).
    if (location.hash) history.replaceState(null, "", location.pathname + location.search);
    $("fehler").hidden = true;
    const status = $("status");
    status.hidden = false;
    status.textContent = "Wird gestartet …";
    try {
      await invoke("starten");
    } catch (e) {
      fehler(String(e));
    }
  }

  async function verbindungZeigen() {
    // The line stays displayed and keeps its height while the form is shown.
    $("status").textContent = "";
    const { server } = await invoke("verbindung");
    const form = $("verbindung");
    form.hidden = false;
    const entfernt = typeof server === "string" && server !== "";
    form.elements.art.value = entfernt ? "server" : "lokal";
    const adresse = $("adresse");
    adresse.value = server ?? "";
    adresse.disabled = !entfernt;
  }

  // One poll; the next is scheduled only after a reply, so never two calls
  // are outstanding.
  async function updateZeigen() {
    $("status").hidden = true;
    const karte = $("update");
    karte.hidden = false;
    let stand;
    try {
      stand = await invoke("update_stand");
    } catch (e) {
      stand = { phase: "fehler", version: "", prozent: null, text: String(e) };
    }
    if (stand.phase === "ruhe") {
      starten();
      return;
    }
    const version = typeof stand.version === "string" ? stand.version : "";
    $("update-titel").textContent = version ? "Update auf Korvella " + version : "Update";
    $("update-text").textContent = stand.text;
    karte.classList.toggle("bad", stand.phase === "fehler");
    const balken = $("update-balken");
    balken.hidden = stand.phase !== "laden";
    if (stand.prozent == null) {
      balken.removeAttribute("value"); // indeterminate
    } else {
      balken.value = stand.prozent;
    }
    $("zurueck").hidden = stand.phase !== "fehler";
    if (stand.phase !== "fehler") {
      setTimeout(updateZeigen, 300);
    }
  }

  $("nochmal").addEventListener("click", () => starten());

  $("zurueck").addEventListener("click", () => {
    $("update").hidden = true;
    starten();
  });

  const form = $("verbindung");
  form.addEventListener("change", (event) => {
    if (event.target.name !== "art") return;
    const server = form.elements.art.value === "server";
    const adresse = $("adresse");
    adresse.disabled = !server;
    if (server) adresse.focus();
  });

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const server = form.elements.art.value === "server" ? $("adresse").value.trim() : null;
    const meldung = $("verbindung-fehler");
    meldung.hidden = true;
    $("status").textContent = server ? "Verbinde …" : "Wird gestartet …";
    try {
      await invoke("verbinden", { server });
    } catch (e) {
      meldung.textContent = String(e);
      meldung.hidden = false;
    }
  });

  // The shell shows another view by moving the window to this page with a
  // new fragment; the web view keeps the document for that, so load it
  // anew and read the fragment afresh.
  window.addEventListener("hashchange", () => location.reload());

  // Form-encoded, as the shell writes it. The leading "&" keeps a fragment
  // that begins with "?" from losing that character to the parser.
  const parameter = new URLSearchParams("&" + location.hash.slice(1));
  if (parameter.has("fehler")) {
    fehler(parameter.get("fehler"));
  } else if (parameter.has("verbindung")) {
    verbindungZeigen();
  } else if (parameter.has("update")) {
    updateZeigen();
  } else {
    starten();
  }
})();
