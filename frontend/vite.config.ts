import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// `npm run dev` can talk to a running `zentacut --browser`: set
// ZENTACUT_BACKEND to its origin (http://127.0.0.1:PORT) and open the dev page
// with ?token=TOKEN. The backend only accepts its own Origin, so the proxy
// presents that one.
const backend = process.env.ZENTACUT_BACKEND

export default defineConfig({
  // Relative asset paths: the page is served from the executable under any root.
  base: './',
  plugins: [vue()],
  server: {
    proxy: backend
      ? {
          '/bridge': {
            target: backend,
            changeOrigin: true,
            configure: (proxy) => {
              proxy.on('proxyReq', (request) => request.setHeader('origin', backend))
            },
          },
        }
      : undefined,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
  },
})
