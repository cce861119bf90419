// The page of tovik-panel: plain JavaScript over one WebSocket. The server
// sends the session with the layout of its model's attributes (generated
// from the tables), the settings and hardware state after every change, the
// plots of new captures and the trace lines of each action; every browser
// viewing the panel gets the same. What a user does goes back as actions,
// whose outcome only the asking browser gets.
"use strict";

const panel = {
  socket: null, nextId: 1, waiting: new Map(),
  session: null, state: null, plots: {}, models: [], languages: [],
  fieldErrors: new Map(),  // "channel/name" -> the generator's description
};
// For the browser tests and whoever is curious: what the page shows.
window.tovikPanel = {
  plotData: (channel) => panel.plots[channel] || null,
  session: () => panel.session,
  state: () => panel.state,
  connected: () => panel.socket !== null && panel.socket.readyState === WebSocket.OPEN,
  send: (action, fields) => send(action, fields),
};

const $ = (selector, root = document) => root.querySelector(selector);
const $$ = (selector, root = document) => Array.from(root.querySelectorAll(selector));

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "text") node.textContent = value;
    else if (key === "dataset") Object.assign(node.dataset, value);
    else node.setAttribute(key, value === true ? "" : value);
  }
  for (const child of children) if (child !== null) node.append(child);
  return node;
}

// ------------------------------------------------------------ connection

function connect() {
  const scheme = location.protocol === "https:" ? "wss" : "ws";
  const socket = new WebSocket(`${scheme}://${location.host}/ws`);
  socket.onopen = () => { panel.socket = socket; link(true); };
  socket.onmessage = (event) => receive(JSON.parse(event.data));
  socket.onclose = async () => {
    panel.socket = null;
    link(false);
    for (const [, settle] of panel.waiting) settle({ code: 0, description: "the connection to the panel was lost" });
    panel.waiting.clear();
    const login = await fetch("/login").then((r) => r.json()).catch(() => null);
    if (login && login.needed && !login.logged_in) { show("login"); return; }
    setTimeout(connect, 1000);
  };
}

function link(up) {
  const state = $("#link");
  state.className = up ? "up" : "down";
  state.textContent = up ? "connected" : "disconnected";
}

function send(action, fields = {}) {
  return new Promise((settle) => {
    if (!panel.socket) { settle({ code: 0, description: "not connected to the panel" }); return; }
    const id = panel.nextId++;
    panel.waiting.set(id, settle);
    panel.socket.send(JSON.stringify({ id, action, ...fields }));
  });
}

function receive(message) {
  switch (message.type) {
    case "hello":
      panel.models = message.models;
      panel.languages = message.languages;
      fillOpenForm(message);
      $("#log").textContent = "";
      appendLog(message.log);
      showSession(message.session);
      if (message.state) showState(message.state);
      for (const plot of message.plots) showPlot(plot);
      break;
    case "resources": fillResources(message); break;
    case "session": showSession(message.session); break;
    case "state": showState(message.state); break;
    case "plot": showPlot(message); break;
    case "log": appendLog(message.lines); break;
    case "outcome": {
      const settle = panel.waiting.get(message.id);
      panel.waiting.delete(message.id);
      if (settle) settle(message.outcome);
      break;
    }
  }
}

function show(which) {
  for (const id of ["login", "opening", "workspace"]) $("#" + id).hidden = id !== which;
}

// ------------------------------------------------------------ login

$("#login-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const reply = await fetch("/login", { method: "POST", headers: { "Content-Type": "application/json" },
                                        body: JSON.stringify({ token: $("#login-token").value }) });
  if (reply.ok) { $("#login-error").textContent = ""; connect(); } else $("#login-error").textContent = "wrong token";
});

// ------------------------------------------------------------ opening

function fillOpenForm(hello) {
  const form = $("#open-form");
  const model = form.elements.model;
  if (!model.options.length) {
    for (const label of hello.models) model.append(element("option", { value: label, text: label }));
    model.value = hello.models.includes("GH") ? "GH" : hello.models[0];
    for (const language of hello.languages) {
      form.elements.language.append(element("option", { value: language.tag, text: `${language.name} (${language.tag})` }));
    }
  }
  fillResources(hello);
  kindChanged();
}

function fillResources(message) {
  const list = $("#resources");
  list.replaceChildren(...message.resources.map((r) => element("option", { value: r.name, text: r.product })));
  $("#configured").textContent = message.resources.length
    ? "Configured devices: " + message.resources.map((r) => `${r.name} (${r.product})`).join(", ")
    : (message.resources_error ? "The system configuration could not be asked: " + message.resources_error
                               : "The system configuration lists no device.");
}

function kindChanged() {
  const form = $("#open-form");
  const kind = form.elements.kind.value;
  const simulated = form.elements.simulate.checked;
  for (const row of $$("[data-kinds]", form)) {
    row.hidden = !row.dataset.kinds.split(" ").includes(kind) || (row.dataset.simulated === "1" && !simulated);
  }
}
$("#open-form").addEventListener("change", kindChanged);

$("#open-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const form = event.target;
  const fields = { kind: form.elements.kind.value };
  for (const name of ["resource", "model", "language", "address", "port", "name", "token"]) {
    const input = form.elements[name];
    if (!input.closest("[data-kinds]").hidden) fields[name] = input.value;
  }
  if (["local", "server"].includes(fields.kind)) {
    fields.simulate = form.elements.simulate.checked;
    fields.reset = form.elements.reset.checked;
  }
  $("#open-error").textContent = "opening...";
  const outcome = await send("open", fields);
  $("#open-error").textContent = outcome.code || outcome.description ? describe(outcome) : "";
});

// ------------------------------------------------------------ the session

function showSession(session) {
  panel.session = session;
  panel.plots = {};
  panel.fieldErrors.clear();
  if (!session) {
    $("#summary").textContent = "no session";
    $("#hardware").textContent = "";
    show("opening");
    return;
  }
  const where = session.server ? ` on ${session.server}${session.name ? " as " + session.name : ""}` : "";
  $("#summary").replaceChildren(
    `${session.product || session.model || "device"} · ${session.resource || session.name}${where} · ${session.language}`,
    session.read_only ? element("span", { class: "readonly-badge", text: "read-only" }) : "");
  buildChannels(session);
  buildAttributes(session);
  show("workspace");
}

function buildChannels(session) {
  const box = $("#channels");
  box.replaceChildren();
  session.channels.forEach((channel, index) => {
    const waveform = element("select", { name: "waveform" });
    const shapes = session.layout.flatMap((g) => g.channel).find((f) => f.name === "func_waveform");
    for (const choice of shapes ? shapes.choices.values : []) {
      if (choice.name !== "USER") waveform.append(element("option", { value: choice.name, text: choice.name, title: choice.meaning }));
    }
    const number = (name, label, value) => element("label", {}, label + " ", element("input", { type: "text", name, value, inputmode: "decimal" }));
    const standard = element("form", { class: "action-form", dataset: { form: "standard_waveform", channel } },
      element("h3", { text: "Standard waveform" }), waveform,
      number("amplitude", "amplitude (Vpp)", "1"), number("dc_offset", "offset (V)", "0"),
      number("frequency", "frequency (Hz)", "1000"), number("start_phase", "phase (°)", "0"),
      element("button", { type: "submit", text: "Apply" }),
      element("div", { class: "field-error", dataset: { error: `${channel}/standard_waveform` } }));
    standard.addEventListener("submit", (event) => {
      event.preventDefault();
      const f = event.target.elements;
      act("standard_waveform", { channel, waveform: f.waveform.value, amplitude: f.amplitude.value,
                                 dc_offset: f.dc_offset.value, frequency: f.frequency.value, start_phase: f.start_phase.value },
          `${channel}/standard_waveform`);
    });
    const format = element("select", { name: "format" },
      element("option", { value: "csv", text: "CSV (a sample per line, -1 to 1)" }),
      element("option", { value: "f64", text: "binary float64, little-endian" }),
      element("option", { value: "i16", text: "binary int16, little-endian" }));
    const upload = element("form", { class: "action-form", dataset: { form: "upload", channel } },
      element("h3", { text: "Arbitrary waveform from a file" }),
      element("input", { type: "file", name: "file" }), format,
      element("label", {}, element("input", { type: "checkbox", name: "play", checked: true }), " play it"),
      element("button", { type: "submit", text: "Upload" }),
      element("div", { class: "field-error", dataset: { error: `${channel}/upload` } }));
    upload.elements.file.addEventListener("change", (event) => {
      const name = event.target.files[0] ? event.target.files[0].name.toLowerCase() : "";
      if (name.endsWith(".csv") || name.endsWith(".txt")) format.value = "csv";
      else if (name.endsWith(".i16")) format.value = "i16";
      else if (name) format.value = "f64";
    });
    upload.addEventListener("submit", (event) => { event.preventDefault(); uploadWaveform(channel, event.target); });
    const sequence = element("form", { class: "action-form", dataset: { form: "sequence", channel } },
      element("h3", { text: "Sequence of uploaded waveforms" }),
      element("div", { class: "steps" }),
      element("button", { type: "button", name: "add", text: "Add a step" }),
      element("label", {}, element("input", { type: "checkbox", name: "play", checked: true }), " play it"),
      element("button", { type: "submit", text: "Build" }),
      element("div", { class: "field-error", dataset: { error: `${channel}/sequence` } }));
    sequence.elements.add.addEventListener("click", () => addStep(sequence));
    sequence.addEventListener("submit", (event) => {
      event.preventDefault();
      const steps = $$(".step", sequence).map((row) => ({ waveform: $("select", row).value, loops: $("input", row).value }));
      act("sequence", { channel, steps, play: sequence.elements.play.checked }, `${channel}/sequence`);
    });
    const canvas = element("canvas", { class: "plot", dataset: { channel }, width: 640, height: 260 });
    box.append(element("section", { class: "channel", dataset: { channel }, style: `--trace: var(--trace${index % 2})` },
      element("h2", { text: `Channel ${channel}` }), canvas,
      element("div", { class: "measure", dataset: { measure: channel } }),
      standard, upload, sequence));
    drawPlot(channel);
  });
}

function addStep(form) {
  const waveforms = (panel.state && panel.state.waveforms) || [];
  const pick = element("select", {}, ...waveforms.map((w) => element("option", { value: w.handle, text: `${w.name} (${w.samples} samples, handle ${w.handle})` })));
  const row = element("div", { class: "step" }, "waveform ", pick, " loops ", element("input", { type: "text", value: "1", size: 5, inputmode: "numeric" }),
                      element("button", { type: "button", text: "×", title: "remove the step" }));
  $("button", row).addEventListener("click", () => row.remove());
  $(".steps", form).append(row);
}

async function uploadWaveform(channel, form) {
  const file = form.elements.file.files[0];
  const key = `${channel}/upload`;
  if (!file) { setFieldError(key, "choose a file first"); return; }
  const query = new URLSearchParams({ channel, format: form.elements.format.value, name: file.name,
                                      play: form.elements.play.checked ? "1" : "0" });
  const outcome = await post(`/api/upload?${query}`, await file.arrayBuffer());
  settled(outcome, key);
}

async function post(path, body) {
  try {
    const reply = await fetch(path, { method: "POST", body, headers: { "Content-Type": "application/octet-stream" } });
    if ((reply.headers.get("Content-Type") || "").startsWith("application/json")) return await reply.json();
    return { code: 0, description: (await reply.text()).trim() || `refused (${reply.status})` };
  } catch (error) {
    return { code: 0, description: String(error) };
  }
}

// ------------------------------------------------------------ attributes

function fieldKey(field, channel) { return field.scope === "channel" ? `${channel}/${field.name}` : `/${field.name}`; }

function buildAttributes(session) {
  const box = $("#attributes");
  box.replaceChildren(element("h2", { text: "Attributes" }));
  for (const group of session.layout) {
    if (!group.session.length && !group.channel.length) continue;
    const head = element("tr", {}, element("th", { text: "attribute" }),
      ...session.channels.map((c) => element("th", { text: group.channel.length ? `channel ${c}` : (c === session.channels[0] ? "value" : "") })),
      element("th", { text: "unit" }), element("th", { text: "accepted" }), element("th", { text: "at start-up" }));
    const rows = [];
    for (const field of [...group.session, ...group.channel]) {
      const cells = field.scope === "session"
        ? [valueCell(field, null, session.channels.length)]
        : session.channels.map((c) => valueCell(field, c, 1));
      rows.push(element("tr", { dataset: { attribute: field.name } },
        element("td", { class: "name", title: field.notes || null }, field.name, element("br"), element("code", { text: field.c_name })),
        ...cells,
        element("td", { text: field.unit }), element("td", { text: field.writable ? field.accepted : "read only" }),
        element("td", { text: field.default })));
    }
    box.append(element("details", { open: true }, element("summary", { text: group.title }),
      element("table", { class: "attributes" }, element("thead", {}, head), element("tbody", {}, ...rows))));
  }
}

function valueCell(field, channel, span) {
  const key = fieldKey(field, channel);
  let input;
  if (!field.writable) {
    input = element("output");
  } else if (field.choices) {
    // Enumerated values go by name, texts and numbers as they are.
    const optionValue = (c) => String(field.choices.kind === "enum" ? c.name : c.value);
    input = element("select", {}, ...field.choices.values.map((c) => element("option", { value: optionValue(c), text: c.name, title: c.meaning || null })));
  } else if (field.type === "ViBoolean") {
    input = element("input", { type: "checkbox" });
  } else {
    input = element("input", { type: "text", inputmode: field.type === "ViString" ? null : "decimal", spellcheck: "false",
                               title: field.min !== undefined ? `${field.min} to ${field.max}` : null });
  }
  input.dataset.attr = field.name;
  if (channel !== null) input.dataset.channel = channel;
  if (field.writable) {
    const commit = () => setValue(field, channel, input.type === "checkbox" ? input.checked : input.value, input);
    if (input.tagName === "SELECT" || input.type === "checkbox") input.addEventListener("change", commit);
    else {
      input.addEventListener("input", () => { input.dataset.dirty = "1"; });
      input.addEventListener("keydown", (event) => { if (event.key === "Enter") { event.preventDefault(); commit(); } });
      input.addEventListener("change", () => { if (input.dataset.dirty === "1") commit(); });
    }
  }
  return element("td", { class: "value", colspan: span > 1 ? span : null, dataset: { key } },
                 input, element("div", { class: "field-error", dataset: { error: key } }));
}

async function setValue(field, channel, value, input) {
  const key = fieldKey(field, channel);
  const cell = input.closest("td");
  cell.classList.add("pending");
  const outcome = await send("set", { name: field.name, channel, value });
  cell.classList.remove("pending");
  delete input.dataset.dirty;
  settled(outcome, key);
  // The field shows the generator's value, whatever was typed.
  if (panel.state) showValue(input, field.name, channel);
}

async function act(action, fields, key) {
  const outcome = await send(action, fields);
  settled(outcome, key);
  return outcome;
}

function describe(outcome) {
  if (!outcome.code) return outcome.description || "";
  const hex = "0x" + (outcome.code >>> 0).toString(16).toUpperCase().padStart(8, "0");
  return `${outcome.description}\n(${outcome.name || "status"} ${outcome.code}, ${hex})`;
}

// An action's outcome, next to its field when it has one.
function settled(outcome, key) {
  const failed = Boolean(outcome.code < 0 || (outcome.code === 0 && outcome.description));
  const at = outcome.field ? `${outcome.field.channel || ""}/${outcome.field.name}` : key;
  if (at) setFieldError(at, failed ? describe(outcome) : "");
  const status = $("#status");
  if (failed && !at) { status.className = "failed"; status.textContent = describe(outcome); }
  else if (outcome.self_test) {
    status.className = outcome.self_test.result === 0 ? "ok" : "failed";
    status.textContent = `Self-test ${outcome.self_test.result}: ${outcome.self_test.message}`;
  } else if (outcome.warnings) { status.className = ""; status.textContent = outcome.warnings.join("\n"); }
  else if (!failed) { status.className = ""; status.textContent = ""; }
  if (outcome.download) download(outcome.download);
}

function setFieldError(key, text) {
  if (text) panel.fieldErrors.set(key, text); else panel.fieldErrors.delete(key);
  for (const box of $$(`[data-error="${CSS.escape(key)}"]`)) box.textContent = text;
}

function download({ name, data }) {
  const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
  const link = element("a", { href: URL.createObjectURL(new Blob([bytes])), download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

for (const button of $$("#actions [data-action]")) {
  button.addEventListener("click", () => act(button.dataset.action, {}, null));
}
$("#import").addEventListener("change", async (event) => {
  const file = event.target.files[0];
  if (file) settled(await post("/api/import", await file.arrayBuffer()), null);
  event.target.value = "";
});

// ------------------------------------------------------------ state

function currentValue(name, channel) {
  const state = panel.state;
  if (!state) return undefined;
  return channel === null || channel === undefined ? state.session[name] : (state.channels[channel] || {})[name];
}

function showValue(input, name, channel) {
  const value = currentValue(name, channel === undefined ? null : channel);
  if (value === undefined) return;
  if (input.type === "checkbox") input.checked = Boolean(value);
  else if (input.tagName === "OUTPUT") input.textContent = String(value);
  else if (input.tagName === "SELECT") {
    const text = String(value);
    if (![...input.options].some((o) => o.value === text)) input.append(element("option", { value: text, text }));
    input.value = text;
  } else input.value = String(value);
}

function showState(state) {
  panel.state = state;
  $("#hardware").textContent = state.hardware_state ? state.hardware_state.replaceAll("_", " ").toLowerCase() : "";
  for (const input of $$("#attributes [data-attr]")) {
    if (input.dataset.dirty === "1" && document.activeElement === input) continue;  // being typed
    showValue(input, input.dataset.attr, input.dataset.channel === undefined ? null : input.dataset.channel);
  }
  for (const key of panel.fieldErrors.keys()) setFieldError(key, panel.fieldErrors.get(key));
  // The standard waveform forms start from the channel's settings.
  const settings = { waveform: "func_waveform", amplitude: "func_amplitude", dc_offset: "func_dc_offset",
                     frequency: "func_frequency", start_phase: "func_start_phase" };
  for (const form of $$('form[data-form="standard_waveform"]')) {
    if (form.contains(document.activeElement)) continue;
    for (const [input, name] of Object.entries(settings)) showValue(form.elements[input], name, form.dataset.channel);
  }
}

function appendLog(lines) {
  if (!lines || !lines.length) return;
  const log = $("#log");
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.append(lines.join("\n") + "\n");
  while (log.childNodes.length > 1000) log.firstChild.remove();
  if (atEnd) log.scrollTop = log.scrollHeight;
}

// ------------------------------------------------------------ plots

function showPlot(plot) {
  panel.plots[plot.channel] = plot;
  drawPlot(plot.channel);
}

// 1, 2 or 5 times a power of ten: about `count` ticks over the span.
function ticks(low, high, count) {
  const raw = (high - low) / count;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const first = Math.ceil(low / step - 1e-9) * step;
  const out = [];
  for (let t = first; t <= high + step * 1e-9; t += step) out.push(Math.abs(t) < step * 1e-9 ? 0 : t);
  return out;
}

// The unit prefix that shows a span in numbers between 1 and 1000.
function scaled(span, unit) {
  const prefixes = [[1, ""], [1e-3, "m"], [1e-6, "µ"], [1e-9, "n"], [1e-12, "p"]];
  for (const [factor, prefix] of prefixes) if (span >= factor) return { factor, label: prefix + unit };
  return { factor: 1e-12, label: "p" + unit };
}

function measure(plot) {
  const volts = plot.volts, time = plot.time;
  let low = Infinity, high = -Infinity;
  for (const v of volts) { low = Math.min(low, v); high = Math.max(high, v); }
  // The period from the crossings of the middle in each direction: two
  // periods of a sine that starts rising there cross it rising only once.
  const middle = (low + high) / 2;
  const crossings = [[], []];
  for (let i = 1; i < volts.length; i++) {
    const up = volts[i - 1] < middle && volts[i] >= middle, down = volts[i - 1] >= middle && volts[i] < middle;
    if (up || down) {
      const f = (middle - volts[i - 1]) / (volts[i] - volts[i - 1]);
      crossings[up ? 0 : 1].push(time[i - 1] + f * (time[i] - time[i - 1]));
    }
  }
  const periods = crossings.filter((c) => c.length > 1).map((c) => (c[c.length - 1] - c[0]) / (c.length - 1));
  const period = periods.length ? periods.reduce((a, b) => a + b) / periods.length : null;
  return { low, high, peakToPeak: high - low, period };
}

function drawPlot(channel) {
  const canvas = $(`canvas.plot[data-channel="${CSS.escape(channel)}"]`);
  if (!canvas) return;
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || 640, height = canvas.clientHeight || 260;
  canvas.width = width * ratio;
  canvas.height = height * ratio;
  const g = canvas.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, height);
  g.font = "12px system-ui, sans-serif";
  const plot = panel.plots[channel];
  const text = $(`[data-measure="${CSS.escape(channel)}"]`);
  if (!plot || !plot.time.length) {
    g.fillStyle = "#5f6b76";
    g.fillText("no output captured yet: initiate the generation", 16, height / 2);
    if (text) text.textContent = "";
    return;
  }
  const left = 62, right = 14, top = 22, bottom = 38;
  const t0 = plot.time[0], t1 = plot.time[plot.time.length - 1];
  const m = measure(plot);
  const pad = Math.max((m.high - m.low) * 0.1, 0.05);
  const v0 = m.low - pad, v1 = m.high + pad;
  const tSpan = t1 > t0 ? t1 - t0 : 1;
  const x = (t) => left + (t - t0) / tSpan * (width - left - right);
  const y = (v) => top + (v1 - v) / (v1 - v0) * (height - top - bottom);
  const tUnit = scaled(tSpan, "s"), vUnit = scaled(Math.max(Math.abs(v0), Math.abs(v1)), "V");
  g.strokeStyle = "#e3e8ed"; g.fillStyle = "#5f6b76"; g.lineWidth = 1;
  g.textAlign = "center";
  for (const t of ticks(t0, t0 + tSpan, 8)) {
    g.beginPath(); g.moveTo(x(t), top); g.lineTo(x(t), height - bottom); g.stroke();
    g.fillText(+(t / tUnit.factor).toPrecision(6) + "", x(t), height - bottom + 14);
  }
  g.fillText(`time (${tUnit.label})`, left + (width - left - right) / 2, height - 6);
  g.textAlign = "right";
  for (const v of ticks(v0, v1, 5)) {
    g.beginPath(); g.moveTo(left, y(v)); g.lineTo(width - right, y(v)); g.stroke();
    g.fillText(+(v / vUnit.factor).toPrecision(6) + "", left - 6, y(v) + 4);
  }
  g.save(); g.translate(14, top + (height - top - bottom) / 2); g.rotate(-Math.PI / 2);
  g.textAlign = "center"; g.fillText(`voltage (${vUnit.label})`, 0, 0); g.restore();
  g.strokeStyle = "#8795a1"; g.strokeRect(left, top, width - left - right, height - top - bottom);
  g.strokeStyle = getComputedStyle(canvas.closest(".channel")).getPropertyValue("--trace").trim() || "#1f6feb";
  const colour = getComputedStyle(document.documentElement).getPropertyValue(g.strokeStyle.replace(/^var\((.*)\)$/, "$1")).trim();
  if (colour) g.strokeStyle = colour;
  g.lineWidth = 1.5;
  g.beginPath();
  plot.time.forEach((t, i) => (i ? g.lineTo(x(t), y(plot.volts[i])) : g.moveTo(x(t), y(plot.volts[i]))));
  g.stroke();
  g.textAlign = "left"; g.fillStyle = "#1d2329";
  g.fillText(`run ${plot.run} · ${plot.samples} samples`, left, 15);
  if (text) {
    const period = m.period ? ` · period ${+(m.period / scaled(m.period, "s").factor).toPrecision(4)} ${scaled(m.period, "s").label}` +
                              ` (${+(1 / m.period).toPrecision(4)} Hz)` : "";
    text.textContent = `${+m.peakToPeak.toPrecision(4)} Vpp · ${+m.low.toPrecision(4)} V to ${+m.high.toPrecision(4)} V${period}`;
  }
}

window.addEventListener("resize", () => { for (const channel of Object.keys(panel.plots)) drawPlot(channel); });

connect();
