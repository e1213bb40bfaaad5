// An update server on 127.0.0.1 for the end-to-end tests: it serves a
// manifest and a package signed here with a throwaway minisign key, and can
// hold the package back until the test lets it go.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { arch } from "node:os";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

export interface KeyPair {
  publicKeyFile: string;
  secretKeyFile: string;
}

// A key without a password, made for one test.
export function makeKeyPair(dir: string, name: string): KeyPair {
  const pair = { publicKeyFile: join(dir, `${name}.pub`), secretKeyFile: join(dir, `${name}.key`) };
  execFileSync("minisign", ["-G", "-W", "-p", pair.publicKeyFile, "-s", pair.secretKeyFile], { stdio: "ignore" });
  return pair;
}

// The setting the app reads its key from: base64 of the public-key file.
export const keySetting = (pair: KeyPair) => readFileSync(pair.publicKeyFile).toString("base64");

export interface Release {
  version: string;
  notes?: string;
  program: Buffer;
  key: KeyPair;
  // The version named in the signed comment, when it is to differ from `version`.
  signedVersion?: string;
  // Bytes changed after signing.
  tampered?: boolean;
}

const platform = () => `linux-${arch() === "x64" ? "x86_64" : arch() === "arm64" ? "aarch64" : arch()}`;

export class ReleaseServer {
  checks = 0;
  downloads = 0;
  private held: Promise<void> = Promise.resolve();
  private release = () => {};

  private constructor(
    private readonly server: Server,
    readonly endpoint: string,
  ) {}

  // Packs and signs the program as scripts/release does, and serves it.
  static async start(dir: string, release: Release): Promise<ReleaseServer> {
    const name = `kestrum-${release.version}-${platform()}.gz`;
    const packagePath = join(dir, name);
    writeFileSync(packagePath, gzipSync(release.program));
    const signed = release.signedVersion ?? release.version;
    execFileSync(
      "minisign",
      ["-S", "-s", release.key.secretKeyFile, "-m", packagePath, "-t", `timestamp:0 file:${name} version:${signed}`],
      { stdio: "ignore" },
    );
    const signature = readFileSync(`${packagePath}.minisig`).toString("base64");
    let bytes = readFileSync(packagePath);
    if (release.tampered) bytes = gzipSync(Buffer.concat([release.program, Buffer.from("\n# changed\n")]));

    let self: ReleaseServer;
    const server = createServer(async (request, response) => {
      if (request.url?.startsWith("/check/")) {
        self.checks += 1;
        const manifest = {
          version: release.version,
          notes: release.notes,
          pub_date: new Date().toISOString(),
          platforms: { [platform()]: { url: `${self.endpoint}/download/${name}`, signature } },
        };
        response.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(manifest));
      } else if (request.url === `/download/${name}`) {
        self.downloads += 1;
        await self.held;
        response.writeHead(200, { "content-type": "application/octet-stream" }).end(bytes);
      } else {
        response.writeHead(404).end();
      }
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    const address = server.address();
    const port = typeof address === "object" && address ? address.port : 0;
    self = new ReleaseServer(server, `http://127.0.0.1:${port}`);
    return self;
  }

  // The app's endpoint setting; the app fills in target, architecture and version.
  get endpointSetting(): string {
    return `${this.endpoint}/check/{{target}}/{{arch}}/{{current_version}}`;
  }

  // Package requests wait until `letGo`.
  hold(): void {
    this.held = new Promise((done) => (this.release = done));
  }

  letGo(): void {
    this.release();
  }

  close(): Promise<void> {
    this.letGo();
    this.server.closeAllConnections();
    return new Promise((done) => this.server.close(() => done()));
  }
}
