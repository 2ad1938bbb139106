local t = {}
for i = 1, 300000 do
  t["k" .. i] = i
end
local s = 0
for i = 1, 300000 do
  s = s + t["k" .. i]
end
print(s)
