// Stands in for Qt's web channel client when the page is built without it
// (the Node tests, which install a transport of their own).
export class QWebChannel {
  constructor() {
    throw new Error('this page was built without the web channel client');
  }
}
