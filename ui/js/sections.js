// The main window's sections register here; app.js builds the navigation from them in order.
const registered = [];

// section: {id, title, mount(container) -> optional {show(), hide()}}
export function registerSection(section) {
  registered.push(section);
}

export function sections() {
  return registered.slice();
}
