// Qt's web channel client, bundled from Qt's own copy when the page is built.
declare module 'qwebchannel' {
  export class QWebChannel {
    constructor(transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void);
  }
}
